/*
 * Turns label result codes into each other and into words, from two constant tables.
 * ReasonForDelivery maps a delivery error to its reason; LabelReasonText looks among the run's own
 * reasons first, then goes back through the delivery table to the error's text. A new reason needs
 * a row in one of the tables, or its text is empty.
 */
#include "run/label_reasons.h"

#include "app/language.h"

namespace velmora {
namespace {

// The reasons a delivery gives: their words are the delivery's own (LabelErrorText).
struct DeliveryReason {
    LabelError error;
    LabelReason reason;
};
// Read in both directions with the first match winning, so an error or a reason should appear in
// one row only.
constexpr DeliveryReason kDeliveryReasons[] = {
    {LabelError::kNone, LabelReason::Printed},
    {LabelError::kTooFewComponents, LabelReason::LayoutIncomplete},
    {LabelError::kQrFailed, LabelReason::QrFailed},
    {LabelError::kPrintServiceDown, LabelReason::PrintServiceDown},
    {LabelError::kNoPrinter, LabelReason::PrinterNotFound},
    {LabelError::kPrinterStopped, LabelReason::PrinterPaused},
    {LabelError::kNotAccepting, LabelReason::PrinterNotAccepting},
    {LabelError::kJobRefused, LabelReason::JobRefused},
    {LabelError::kJobFailed, LabelReason::JobFailed},
    {LabelError::kJobUnconfirmed, LabelReason::JobUnconfirmed},
    {LabelError::kWriteFailed, LabelReason::WriteFailed},
    {LabelError::kMediaMismatch, LabelReason::RefusedMedia},
    {LabelError::kNotDecodable, LabelReason::VerifyFailed},
};

// The reasons the run decides itself, with their words.
struct RunReason {
    LabelReason reason;
    const char* key;
    // Default text handed to GetText together with the key.
    const char* chinese;
};
constexpr RunReason kRunReasons[] = {
    {LabelReason::Disabled, "Verdict_LabelAutoPrintOff", "未开启自动打印"},
    {LabelReason::ChecksFailed, "TestInfo_MSG_13", "存在失败的测试项目，请手动测试验证完成后，手动打印标签"},
    {LabelReason::NotLoggedIn, "TestInfo_MSG_14", "测试工具未登录无法自动打印标签，请手动打印标签"},
    {LabelReason::NoCloudId, "TestInfo_MSG_2", "设备云ID为空"},
    {LabelReason::NoSim, "TestInfo_MSG_6", "流量卡号为空"},
    {LabelReason::NoMobileModule, "TestInfo_MSG_7", "未发现能力集，请检查设备4G模块"},
    {LabelReason::NoSerial, "Verdict_LabelNoSerial", "设备SN为空"},
    {LabelReason::ValueOutOfForm, "Verdict_LabelValueOutOfForm", "设备信息格式不符"},
    {LabelReason::NotReached, "Verdict_LabelNotReached", "测试未进行到打印标签"},
};

}  // namespace

LabelReason ReasonForDelivery(LabelError error) {
    for (const DeliveryReason& d : kDeliveryReasons)
        if (d.error == error) return d.reason;
    // An error without a row counts as a failed job, so it cannot pass for a printed label.
    return LabelReason::JobFailed;
}

std::string LabelReasonText(LabelReason reason) {
    for (const RunReason& r : kRunReasons)
        if (r.reason == reason) return GetText(r.key, r.chinese);
    // LayoutIncomplete, for example, is not in the first table; here it leads back to
    // kTooFewComponents and that error's text.
    for (const DeliveryReason& d : kDeliveryReasons)
        if (d.reason == reason) return LabelErrorText(d.error);
    return {};
}

}  // namespace velmora
