// Any bytes as a custom configuration file: no crash, a refused file changes nothing, and an
// accepted record makes a station file that reads back and a device file that parses.
#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "custom/custom_config.h"
#include "app/xml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    std::string text = XmlBytesToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    _CUSTOM_CONFIG_PARAM c;
    ResetCustomConfig(c);
    const _CUSTOM_CONFIG_PARAM before = c;
    if (!ParseCustomConfig(c, text)) {
        if (!(c == before)) std::abort();
        return 0;
    }
    _CUSTOM_CONFIG_PARAM again{};
    if (!ParseCustomConfig(again, CustomConfigXml(c))) std::abort();
    tinyxml2::XMLDocument device;
    std::string xml = DeviceConfigXml(c);
    if (device.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) std::abort();
    return 0;
}
