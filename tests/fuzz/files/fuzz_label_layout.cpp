// Any bytes as a label layout file: no crash, a refused file changes nothing, an accepted one
// has the five fixed components and at least one label per row and column.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "label/label_layout.h"
#include "app/text_codec.h"
#include "app/xml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    SetLabelDateSourceForTesting([] { return std::string("2025-03-05"); });
    std::string text = XmlBytesToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    TipsConfig layout;
    const TipsConfig before = layout;
    if (!ParseLabelLayout(layout, text)) {
        if (!(layout == before)) std::abort();
        return 0;
    }
    if (layout.components.size() < 5 || layout.num < 1 || layout.row < 1) std::abort();
    for (const auto& c : layout.components) {
        if (Utf8ToGbk(c.value).size() > kLabelValueMaxBytes) std::abort();
    }
    TipsConfig again;
    if (!ParseLabelLayout(again, LabelLayoutXml(layout))) std::abort();
    if (again.components.size() < layout.components.size() && layout.components.size() <= 6) std::abort();
    return 0;
}
