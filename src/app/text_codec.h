#pragma once
// Conversion between the station's in-memory text (UTF-8) and the on-disk code page of the
// station's own files (GBK, what Windows stations write as code page 936).
#include <string>
#include <string_view>

namespace velmora {

// GBK bytes to UTF-8. A byte sequence that is not GBK becomes U+FFFD and the rest of the text
// is still converted.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. A character GBK cannot hold (or a broken UTF-8 sequence) becomes '?' and the
// rest of the text is still converted.
std::string Utf8ToGbk(std::string_view utf8);

// The station's name for the conversion to its file code page.
inline std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToGbk(utf8); }

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace velmora
