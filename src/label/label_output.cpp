/*
 * Words delivery results for the operator in the current language, builds the QR content, and
 * checks a layout with its device values before drawing. In the delivery text and the value check
 * the first matching test decides, so their order is part of the result. The functions keep no
 * state of their own.
 */
#include "label/label_output.h"

#include "app/language.h"

namespace velmora {

std::string LabelErrorText(LabelError error) {
    switch (error) {
        case LabelError::kNone: return {};
        case LabelError::kTooFewComponents: return GetText("LabelLayoutIncomplete", "打印模板缺少组件，请检查模板文件");
        case LabelError::kQrFailed: return GetText("TestInfo_MSG_29", "生成二维码失败请重试");
        case LabelError::kPrintServiceDown: return GetText("PrintServiceDown", "打印服务未运行");
        case LabelError::kNoPrinter: return GetText("NoPrinter", "未找到打印机");
        case LabelError::kPrinterStopped: return GetText("PrinterStopped", "打印机已暂停");
        case LabelError::kNotAccepting: return GetText("PrinterNotAccepting", "打印机不接受打印任务");
        case LabelError::kJobRefused: return GetText("PrintJobRefused", "打印任务被拒绝");
        case LabelError::kJobFailed: return GetText("PrintJobFailed", "打印机未完成打印任务");
        case LabelError::kJobUnconfirmed: return GetText("PrintJobUnconfirmed", "打印任务已排队，但打印机未确认完成，请检查打印机");
        case LabelError::kWriteFailed: return GetText("LabelWriteFailed", "标签文件写入失败");
        case LabelError::kMediaMismatch: return GetText("LabelMediaMismatchShort", "标签与打印机纸张不符");
        case LabelError::kNotDecodable: return GetText("LabelNotDecodable", "标签上的条码无法识别，未打印");
    }
    // The switch has no default, so a compiler can warn about a new error without a text; a value
    // outside the enum ends here.
    return {};
}

std::string LabelDeliveryText(const LabelDelivery& delivery) {
    if (!delivery.reason.empty()) return delivery.reason;
    if (delivery.printerMessage.empty()) return LabelErrorText(delivery.error);
    switch (delivery.error) {
        case LabelError::kJobFailed:
            return GetText("PrintJobFailedSays", "打印机未完成打印任务，打印机提示：") + delivery.printerMessage;
        case LabelError::kJobUnconfirmed:
            return GetText("PrintJobUnconfirmedSays", "打印任务已排队，但打印机未确认完成，打印机提示：") +
                   delivery.printerMessage;
        // Only the two outcomes above have wording for a printer message; with other errors it is
        // left out.
        default: return LabelErrorText(delivery.error);
    }
}

std::string LabelQrContent(const TipsConfig& layout, const std::string& cloud_id, const std::string& app_link) {
    // The emptiness test guards the index. Any flag but 1 gives the bare ID; with flag 1, an empty
    // value and app_link "L", ID "X" becomes "L?bing=X".
    if (layout.components.empty() || layout.components[kLabelIndexQr].flag != 1) return cloud_id;
    const std::string& own = layout.components[kLabelIndexQr].value;
    return (own.empty() ? app_link : own) + "?bing=" + cloud_id;
}

}  // namespace velmora

namespace velmora {

LabelValueCheck CheckLabelValues(const TipsConfig& layout, const LabelDeviceValues& values) {
    // Tested first because the lines below index the components. An empty cloud ID or serial
    // matters only while its component has bShow 1, and the cloud ID is reported first when both
    // are missing. SIM and MAC may be empty.
    if (layout.components.size() < kLabelFixedCount) return LabelValueCheck::kTooFewComponents;
    if (layout.components[kLabelIndexQr].bShow == 1 && values.cloudId.empty()) return LabelValueCheck::kNoCloudId;
    if (layout.components[kLabelIndexSerial].bShow == 1 && values.serial.empty()) return LabelValueCheck::kNoSerial;
    return LabelValueCheck::kOk;
}

// An empty serial still gives a non-empty title ("socket 2 "), so the "printer" fallback for empty
// titles does not apply.
std::string LabelJobTitle(int socket, const std::string& serial) {
    return "socket " + std::to_string(socket) + " " + serial;
}

}  // namespace velmora
