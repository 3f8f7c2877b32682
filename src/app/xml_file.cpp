/*
 * Turns the raw bytes of an XML file into text for the parser, and checks text before it goes back
 * to disk. Reading runs from ReadXmlFile through XmlBytesToUtf8, which picks the encoding,
 * converts, and passes the result to DropForbidden; parsing is a separate step for the caller.
 * Both writers look for a forbidden character first and reach WriteFileAtomic after their checks
 * have passed. The two directions differ on such a character: reading drops it, writing refuses
 * the whole text.
 */
#include "app/xml_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <tinyxml2.h>

#include "app/file_util.h"
#include "app/file_warnings.h"
#include "app/text_codec.h"

namespace velmora {

// The search stops at the first "?>", so the word encoding further down the document is not taken
// for a declaration. After the name comes the first quote of either kind, then the same quote
// again: encoding='GB2312' gives gb2312. XmlBytesToUtf8 takes an empty result as no GBK
// declaration.
std::string XmlDeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) != "<?xml") return {};
    size_t end = bytes.find("?>");
    if (end == std::string_view::npos) return {};
    std::string_view decl = bytes.substr(0, end);
    size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos = decl.find_first_of("\"'", pos);
    if (pos == std::string_view::npos) return {};
    char quote = decl[pos];
    size_t close = decl.find(quote, pos + 1);
    if (close == std::string_view::npos) return {};
    std::string enc(decl.substr(pos + 1, close - pos - 1));
    // tolower is undefined for a negative char, so each byte passes through unsigned char.
    std::transform(enc.begin(), enc.end(), enc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return enc;
}

namespace {

bool XmlAllows(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point of the well-formed UTF-8 sequence at s[i] and its length; length 1 and the
// byte itself for anything else.
uint32_t DecodeAt(std::string_view s, size_t i, size_t* len) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A cut-off or invalid sequence is reported as a single byte of 0x80 or more. Callers
    // recognise it by length 1 together with that value.
    if (n == 1 || i + n > s.size() || !IsValidUtf8(s.substr(i, n))) {
        *len = 1;
        return c;
    }
    // The lead byte gives its low bits and each later byte six more: E6 B5 8B starts as 0x6,
    // becomes 0x1B5, then 0x6D4B.
    uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *len = n;
    return cp;
}

// A character reference "&#N;" or "&#xH;" at s[i]: its length and code point (0 length when
// there is none; an absurd number gives a code point XML does not allow).
size_t CharacterReferenceAt(std::string_view s, size_t i, uint32_t* cp) {
    if (s.substr(i, 2) != "&#") return 0;
    size_t j = i + 2;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const size_t digits_from = j;
    uint64_t value = 0;
    for (; j < s.size(); ++j) {
        char c = s[j];
        int d = (c >= '0' && c <= '9') ? c - '0'
                : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : -1;
        if (d < 0) break;
        // The cap is one past the last code point, 0x10FFFF, so a long run of digits cannot wrap
        // round to an allowed character.
        value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
    }
    // At least one digit and the semicolon are required, so "&#;" and "&#12" stay plain text. For
    // "&#1;" j stops at i + 3 and the length is 4.
    if (j == digits_from || j >= s.size() || s[j] != ';') return 0;
    *cp = static_cast<uint32_t>(value);
    return j + 1 - i;
}

// A reference is looked for before the single character, because "&#1;" read singly is four
// allowed characters. An allowed reference is not copied whole: its '&' goes through the character
// test and the rest follows in later rounds.
std::string DropForbidden(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t ref = 0;
        if (size_t n = CharacterReferenceAt(s, i, &ref); n != 0 && !XmlAllows(ref)) {
            i += n;
            continue;
        }
        size_t len = 1;
        uint32_t cp = DecodeAt(s, i, &len);
        // Bytes of a broken sequence are left to the parser; only real characters are judged.
        if (!(len > 1 || cp < 0x80) || XmlAllows(cp)) out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

std::string XmlForbiddenCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        uint32_t cp = DecodeAt(s, i, &len);
        if ((len > 1 || cp < 0x80) && !XmlAllows(cp)) return DescribeCharacter(s.substr(i));
        i += len;
    }
    return {};
}

// The counter is handed on only when GbkToUtf8 runs, so a caller has to set it to 0 beforehand, as
// ReadXmlFile does.
std::string XmlBytesToUtf8(std::string_view bytes, int* replaced) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string enc = XmlDeclaredEncoding(bytes);
    bool gbk = enc == "gb2312" || enc == "gbk" || enc == "gb18030" || enc == "cp936";
    const bool utf8 = IsValidUtf8(bytes);
    if (!gbk && !utf8) gbk = true;
    // Saved from a UTF-8 editor with the old declaration kept: decoding it as GBK would turn
    // "测试" into "娴嬭瘯" and the next save would keep the damage.
    if (gbk && utf8 && !PlausibleGbkText(bytes)) gbk = false;
    return DropForbidden(gbk ? GbkToUtf8(bytes, replaced) : std::string(bytes));
}

bool ParseXmlDocument(tinyxml2::XMLDocument& doc, std::string_view utf8_xml, std::string* problem) {
    const tinyxml2::XMLError rc = doc.Parse(utf8_xml.data(), utf8_xml.size());
    // tinyxml2 also accepts text that holds just a declaration or comments, so success alone does
    // not promise a root element.
    if (rc == tinyxml2::XML_SUCCESS && doc.FirstChildElement()) return true;
    if (!problem) return false;
    if (rc == tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
        *problem = "the file is empty";
    } else if (rc != tinyxml2::XML_SUCCESS) {
        // ErrorStr() ends with the detail the parser has, after "Line number=N: ".
        const std::string full = doc.ErrorStr() ? doc.ErrorStr() : "";
        // The first ": " follows the line number, so colons inside the detail itself do no harm.
        // Without one the parenthesis is left out.
        const size_t detail = full.find(": ");
        *problem = "line " + std::to_string(doc.ErrorLineNum()) + ": " + doc.ErrorName() +
                   (detail == std::string::npos ? std::string() : " (" + full.substr(detail + 2) + ")");
    } else {
        *problem = "no root element";
    }
    return false;
}

std::optional<std::string> ReadXmlFile(const std::string& path, std::string* error) {
    auto bytes = ReadFileBytes(path, kDefaultMaxFileBytes, error);
    if (!bytes) return std::nullopt;
    int replaced = 0;
    std::string text = XmlBytesToUtf8(*bytes, &replaced);
    WarnOfNonGbkBytes(path, replaced);
    return text;
}

bool WriteXmlFileGbk(const std::string& path, std::string_view utf8_xml, std::string* error) {
    if (std::string bad = XmlForbiddenCharacter(utf8_xml); !bad.empty()) {
        if (error) *error = "the character " + bad + " is not allowed in an XML file: " + path;
        return false;
    }
    std::string gbk, refused;
    if (!Utf8ToGbkExact(utf8_xml, gbk, &refused)) {
        if (error) *error = "the character " + refused + " cannot be stored in the GBK file " + path;
        return false;
    }
    return WriteFileAtomic(path, gbk, error);
}

bool WriteXmlFileUtf8(const std::string& path, std::string_view utf8_xml, std::string* error) {
    if (std::string bad = XmlForbiddenCharacter(utf8_xml); !bad.empty()) {
        if (error) *error = "the character " + bad + " is not allowed in an XML file: " + path;
        return false;
    }
    return WriteFileAtomic(path, utf8_xml, error);
}

}  // namespace velmora
