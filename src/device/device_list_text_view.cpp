#include "device/device_list_text_view.h"

#include "app/language.h"
#include "app/shown_text.h"

namespace velmora {

std::string DeviceListTextView::FormatRow(const DeviceRow& data) {
    // Every field is what a camera announced.
    return VisibleControls(data.ip + " " + data.serial + " " + (data.cloudId.empty() ? "-" : data.cloudId));
}

void DeviceListTextView::PrintHeader() {
    const auto& c = DeviceListModel::kColumns;
    std::fprintf(out_, "%s %s %s\n", GetText(c[0].key, c[0].defaultText).c_str(),
                 GetText(c[1].key, c[1].defaultText).c_str(), GetText(c[2].key, c[2].defaultText).c_str());
    // Output to a pipe or file is buffered, so the flush lets a reader see the line at once.
    std::fflush(out_);
}

void DeviceListTextView::Print(const DeviceRow& data) {
    std::fprintf(out_, "%s\n", FormatRow(data).c_str());
    std::fflush(out_);
}

}  // namespace velmora
