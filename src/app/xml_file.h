#pragma once
// The station's XML files on disk: GBK with encoding="gb2312" (what Windows stations write)
// or UTF-8. In memory the text is always UTF-8, ready for tinyxml2.
#include <optional>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
}

namespace velmora {

// The encoding named by an XML declaration at the start of `bytes`, lower-cased
// ("gb2312", "utf-8", ...); empty when there is no declaration or it names none.
std::string XmlDeclaredEncoding(std::string_view bytes);

// Turns the bytes of an XML file into UTF-8 text: a UTF-8 byte-order mark is dropped; a file
// declaring gb2312/gbk/gb18030 is converted from GBK, unless its bytes are valid UTF-8 and not
// plausible GBK text (a file edited in a UTF-8 editor that kept its declaration); a file that
// declares nothing or UTF-8 is taken as UTF-8, unless its bytes are not valid UTF-8, in which
// case it is read as GBK (files saved by hand on a Chinese Windows). The declaration itself is
// kept as it stands. Characters XML 1.0 forbids (raw, or as character references such as
// "&#1;") are dropped, so no value read from a file can carry one.
// `replaced` (when given) counts the byte sequences that were not GBK and became U+FFFD.
std::string XmlBytesToUtf8(std::string_view bytes, int* replaced = nullptr);

// The first character of `utf8` that XML 1.0 does not allow in a document (control characters
// other than tab, line feed and carriage return; U+FFFE, U+FFFF), described as
// DescribeCharacter does; empty when there is none.
std::string XmlForbiddenCharacter(std::string_view utf8);

// Reads an XML file as UTF-8 text (see XmlBytesToUtf8); nullopt when it cannot be read. A GBK
// file with bytes that are not GBK is read with U+FFFD in their place and warned about once
// (WarnAboutFile), so the operator knows why a text shows odd characters.
std::optional<std::string> ReadXmlFile(const std::string& path, std::string* error = nullptr);

// Parses `utf8_xml` into `doc`. False when it is no XML document with a root element; `problem`
// (when given) then says why in the parser's words with the line: "the file is empty",
// "line 3: XML_ERROR_MISMATCHED_ELEMENT (XMLElement name=b)", "no root element".
bool ParseXmlDocument(tinyxml2::XMLDocument& doc, std::string_view utf8_xml, std::string* problem = nullptr);

// Writes UTF-8 XML text (with its encoding="gb2312" declaration) as GBK bytes, atomically.
// Refused (false, the file untouched, `error` naming the character) when the text holds a
// character GBK cannot hold or one XML 1.0 forbids: nothing is ever replaced silently.
bool WriteXmlFileGbk(const std::string& path, std::string_view utf8_xml, std::string* error = nullptr);

// The same for the UTF-8 files (the device file): refused when XML 1.0 forbids a character.
bool WriteXmlFileUtf8(const std::string& path, std::string_view utf8_xml, std::string* error = nullptr);

}  // namespace velmora
