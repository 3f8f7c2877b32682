#include "app/ini_document.h"

#include "app/text_codec.h"

namespace velmora {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// A GBK lead byte starts a two-byte character; its second byte may look like an ASCII letter
// and must not be case-folded or treated as a separator.
bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Case folding may touch only single-byte characters, so a GBK pair is compared byte for byte and
// stepped over whole. The pair C4 41 therefore differs from C4 61, although 'A' and 'a' match on
// their own.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (IsGbkLead(x)) {
            if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Position of the first '=' that is not the second byte of a GBK character.
size_t FindEquals(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (IsGbkLead(c)) {
            ++i;
            continue;
        }
        if (c == '=') return i;
    }
    return std::string_view::npos;
}

// The section name of a header line, or nullopt when the line is not a header.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    t.remove_prefix(1);
    size_t close = t.find(']');
    // A header without ']' takes the rest of the line as its name, and text after the first ']' is
    // dropped: "[ Config ] x" gives "Config".
    return Trim(close == std::string_view::npos ? t : t.substr(0, close));
}

// Cuts GBK bytes to at most `max` bytes without splitting a two-byte character.
std::string_view CutGbk(std::string_view s, size_t max) {
    if (s.size() <= max) return s;
    size_t i = 0;
    while (i < max) {
        size_t n = IsGbkLead(static_cast<unsigned char>(s[i])) ? 2 : 1;
        // With max 3 and two two-byte characters, i reaches 2, the next step would need 4, and 2
        // bytes are kept.
        if (i + n > max) break;
        i += n;
    }
    return s.substr(0, i);
}

std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        doc.bom_ = true;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines_.emplace_back(line);
        // Text after the last line feed is still a line, but a final line feed adds no empty one:
        // "a\nb" and "a\nb\n" both give two lines, so repeated load and save does not grow the
        // file.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return doc;
}

std::optional<IniDocument::Located> IniDocument::Locate(std::string_view section,
                                                        std::string_view key) const {
    std::optional<Located> found;
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = SectionName(lines_[i]);
        if (!found) {
            if (name && SameName(*name, section)) found = Located{i, std::nullopt, i};
            continue;
        }
        if (name) break;  // the next section begins
        std::string_view line = lines_[i];
        if (Trim(line).empty()) continue;
        // Blank lines do not move this mark, so a new key lands before the gap between two
        // sections. With the header at 3, keys at 4 and 5, a blank at 6 and the next header at 7,
        // it stays at 5 and Set inserts at 6.
        found->last_entry = i;
        size_t eq = FindEquals(line);
        // The scan goes on after a match because last_entry must still reach the section's end;
        // the key_line test keeps the first of duplicate keys.
        if (eq == std::string_view::npos || found->key_line) continue;
        if (SameName(Trim(line.substr(0, eq)), key)) found->key_line = i;
    }
    return found;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    auto at = Locate(Utf8ToGbk(section), Utf8ToGbk(key));
    if (!at || !at->key_line) return std::nullopt;
    std::string_view line = lines_[*at->key_line];
    std::string_view value = Trim(line.substr(FindEquals(line) + 1));
    // Quotes go before the length cut, so the limit counts the text inside them. The size test
    // keeps a lone quote character from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return GbkToUtf8(CutGbk(value, kMaxValueBytes));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Section and key are flattened too, since a line break in either would become an extra line
    // when the file is parsed again.
    const std::string gsection = Utf8ToGbk(OneLine(section));
    const std::string gkey = Utf8ToGbk(OneLine(key));
    const std::string gvalue = Utf8ToGbk(OneLine(value));
    auto at = Locate(gsection, gkey);
    if (!at) {
        lines_.push_back("[" + gsection + "]");
        lines_.push_back(gkey + "=" + gvalue);
        return;
    }
    if (at->key_line) {
        // Keep the key as the file spells it; only the value changes.
        std::string& line = lines_[*at->key_line];
        std::string_view name = Trim(std::string_view(line).substr(0, FindEquals(line)));
        // `name` points into `line`, so the new text is built as a temporary before the assignment
        // replaces what it points to.
        line = std::string(name) + "=" + gvalue;
        return;
    }
    // In a section without entries last_entry is the header, so the key goes right below it.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at->last_entry + 1), gkey + "=" + gvalue);
}

std::string IniDocument::Serialize() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const auto& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace velmora
