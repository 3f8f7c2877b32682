#include "app/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace velmora {
namespace {

// One iconv conversion descriptor for the length of a call (RAII).
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Converts `in`; on an invalid or unconvertible sequence writes `replacement`, skips
// `skip(in_pos)` bytes and goes on, so one bad byte never loses the rest of the text.
// Opening a conversion loads and sets up the converter, which costs far more than converting a
// settings line; each thread keeps one per direction (a descriptor is not shareable between
// threads) and resets its shift state before every use.
Iconv& Converter(bool to_gbk) {
    thread_local Iconv gbk_to_utf8("UTF-8", "GBK");
    thread_local Iconv utf8_to_gbk("GBK", "UTF-8");
    return to_gbk ? utf8_to_gbk : gbk_to_utf8;
}

template <typename Skip>
std::string Convert(bool to_gbk, std::string_view in, std::string_view replacement, Skip skip) {
    Iconv& cd = Converter(to_gbk);
    if (!cd.ok()) return std::string(in);
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd.get(), &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence at the end): replace and step over.
        out.append(replacement);
        size_t n = skip(std::string_view(src, left));
        if (n == 0 || n > left) n = 1;
        src += n;
        left -= n;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

size_t Utf8SequenceLength(std::string_view s) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t want = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A broken sequence counts once: step over its lead byte and the continuation bytes that
    // follow it (at most the sequence's length).
    size_t n = 1;
    while (n < want && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk, int* replaced) {
    return Convert(false, gbk, "\xEF\xBF\xBD", [replaced](std::string_view) {
        if (replaced) ++*replaced;
        return size_t{1};
    });
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(true, utf8, "?", Utf8SequenceLength);
}

std::string DescribeCharacter(std::string_view utf8) {
    static const char* hex = "0123456789ABCDEF";
    if (utf8.empty()) return "end of text";
    const unsigned char c0 = static_cast<unsigned char>(utf8[0]);
    size_t n = Utf8SequenceLength(utf8);
    std::string_view seq = utf8.substr(0, n);
    if (!IsValidUtf8(seq) || (c0 >= 0x80 && n == 1)) {
        return std::string("byte 0x") + hex[c0 >> 4] + hex[c0 & 0xF];
    }
    uint32_t cp = n == 1 ? c0 : n == 2 ? (c0 & 0x1F) : n == 3 ? (c0 & 0x0F) : (c0 & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
    std::string code;
    for (uint32_t v = cp; v != 0 || code.size() < 4; v >>= 4) code.insert(code.begin(), hex[v & 0xF]);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    return (control ? std::string() : "'" + std::string(seq) + "' ") + "(U+" + code + ")";
}

bool Utf8ToGbkExact(std::string_view utf8, std::string& gbk, std::string* refused) {
    Iconv& cd = Converter(true);
    if (!cd.ok()) {
        if (refused) *refused = "(no GBK converter)";
        return false;
    }
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(utf8.size() + 8);
    char buf[4096];
    char* src = const_cast<char*>(utf8.data());
    size_t left = utf8.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd.get(), &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (refused) *refused = DescribeCharacter(std::string_view(src, left));
        return false;
    }
    gbk = std::move(out);
    return true;
}

bool PlausibleGbkText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        if (c < 0xA1 || c > 0xF7 || i + 1 >= s.size()) return false;
        unsigned char t = static_cast<unsigned char>(s[i + 1]);
        if (t < 0xA1 || t == 0xFF) return false;
        ++i;
    }
    return true;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c >> 5) == 0x6) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            n = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace velmora
