#include "app/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte does not start one (stray continuation, overlong form, surrogate, truncation).
size_t DecodeOne(std::string_view s, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool Disarmed(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ||  // C0, DEL, C1 (U+009B is a CSI)
           cp == 0x200E || cp == 0x200F ||               // left-to-right / right-to-left marks
           (cp >= 0x2028 && cp <= 0x202E) ||             // separators, embeddings, overrides
           (cp >= 0x2066 && cp <= 0x2069);               // isolates
}

std::string Escape(uint32_t value) {
    char buf[12];
    if (value < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(value));
    else
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(value));
    return buf;
}

template <typename Shown>
std::string Defuse(std::string_view text, Shown shown) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        const size_t n = DecodeOne(text.substr(i), cp);
        if (n == 0) {
            out += shown(static_cast<unsigned char>(text[i]), true);
            ++i;
            continue;
        }
        if (Disarmed(cp))
            out += shown(cp, false);
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::string VisibleControls(std::string_view utf8) {
    return Defuse(utf8, [](uint32_t value, bool /*stray_byte*/) { return Escape(value); });
}

std::string ReplacedControls(std::string_view utf8) {
    return Defuse(utf8, [](uint32_t, bool) { return std::string(kReplacement); });
}

}  // namespace velmora
