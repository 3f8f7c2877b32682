#pragma once
// Conversion between the station's in-memory text (UTF-8) and the on-disk code page of the
// station's own files (GBK, what Windows stations write as code page 936).
#include <string>
#include <string_view>

namespace velmora {

// GBK bytes to UTF-8. A byte sequence that is not GBK becomes U+FFFD and the rest of the text
// is still converted; `replaced` (when given) counts the replacements.
std::string GbkToUtf8(std::string_view gbk, int* replaced = nullptr);

// UTF-8 to GBK. A character GBK cannot hold (or a broken UTF-8 sequence) becomes '?' and the
// rest of the text is still converted.
std::string Utf8ToGbk(std::string_view utf8);

// UTF-8 to GBK for writing a file: every character must survive. On the first character GBK
// cannot hold (or a broken UTF-8 sequence) the result is false, `gbk` is untouched and
// `refused` (when given) names it, e.g. "'©' (U+00A9)".
bool Utf8ToGbkExact(std::string_view utf8, std::string& gbk, std::string* refused = nullptr);

// "'x' (U+XXXX)" for the character starting at `utf8` (control characters without the quoted
// glyph; a broken sequence as "byte 0xNN").
std::string DescribeCharacter(std::string_view utf8);

// The station's name for the conversion to its file code page.
inline std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToGbk(utf8); }

// True when the bytes read as text a Chinese station writes in GBK: every byte above 0x7F
// starts a two-byte character of the GB2312 area (both bytes 0xA1..0xFE, lead at most 0xF7).
// UTF-8 Chinese almost never passes: its continuation bytes 0x80..0xA0 fall outside that area
// and its three-byte sequences break the pairing.
bool PlausibleGbkText(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace velmora
