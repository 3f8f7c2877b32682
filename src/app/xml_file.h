#pragma once
// The station's XML files on disk: GBK with encoding="gb2312" (what Windows stations write)
// or UTF-8. In memory the text is always UTF-8, ready for tinyxml2.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The encoding named by an XML declaration at the start of `bytes`, lower-cased
// ("gb2312", "utf-8", ...); empty when there is no declaration or it names none.
std::string XmlDeclaredEncoding(std::string_view bytes);

// Turns the bytes of an XML file into UTF-8 text: a UTF-8 byte-order mark is dropped; a file
// declaring gb2312/gbk/gb18030 is converted from GBK; a file that declares nothing or UTF-8
// is taken as UTF-8, unless its bytes are not valid UTF-8, in which case it is read as GBK
// (files saved by hand on a Chinese Windows). The declaration itself is kept as it stands.
std::string XmlBytesToUtf8(std::string_view bytes);

// Reads an XML file as UTF-8 text (see XmlBytesToUtf8); nullopt when it cannot be read.
std::optional<std::string> ReadXmlFile(const std::string& path, std::string* error = nullptr);

// Writes UTF-8 XML text (with its encoding="gb2312" declaration) as GBK bytes, atomically.
bool WriteXmlFileGbk(const std::string& path, std::string_view utf8_xml, std::string* error = nullptr);

}  // namespace velmora
