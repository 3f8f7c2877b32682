// Any bytes as a template file: the reader never crashes, a refused file leaves the model as
// it was, and whatever it accepts it can write and read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/test_config.h"
#include "app/xml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    std::string text = XmlBytesToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    TestConfigModel m;
    m.ptzStepVerStep = 777;
    m.items = {{1, 2}};
    const TestConfigModel before = m;
    if (!m.ReadXml(text)) {
        if (!m.SameStoredFields(before)) std::abort();
        return 0;
    }
    if (m.devType < 0 || m.devType > 2) std::abort();
    TestConfigModel again;
    if (!again.ReadXml(m.ToXml(""))) std::abort();
    if (again.items.size() != m.items.size()) std::abort();
    return 0;
}
