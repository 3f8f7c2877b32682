#include "xml_file.h"

#include <algorithm>
#include <cctype>

#include "file_util.h"
#include "text_codec.h"

namespace velmora {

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
    std::transform(enc.begin(), enc.end(), enc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return enc;
}

std::string XmlBytesToUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string enc = XmlDeclaredEncoding(bytes);
    bool gbk = enc == "gb2312" || enc == "gbk" || enc == "gb18030" || enc == "cp936";
    if (!gbk && !IsValidUtf8(bytes)) gbk = true;
    return gbk ? GbkToUtf8(bytes) : std::string(bytes);
}

std::optional<std::string> ReadXmlFile(const std::string& path, std::string* error) {
    auto bytes = ReadFileBytes(path, kDefaultMaxFileBytes, error);
    if (!bytes) return std::nullopt;
    return XmlBytesToUtf8(*bytes);
}

bool WriteXmlFileGbk(const std::string& path, std::string_view utf8_xml, std::string* error) {
    return WriteFileAtomic(path, Utf8ToGbk(utf8_xml), error);
}

}  // namespace velmora
