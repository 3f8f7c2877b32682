#pragma once
// Where a device label goes: a CUPS queue, a PDF file or a PNG image. An output renders the
// label page and delivers it; it may wait on a printer, so the station calls it off its own
// thread. The interface is plain C++ so the test engine can use it without Qt.
#include <memory>
#include <string>
#include <string_view>

#include "label_layout.h"

namespace velmora {

// The four device values a label carries.
struct LabelDeviceValues {
    std::string cloudId;
    std::string serial;
    std::string sim;
    std::string mac;
};

// Why a label was not delivered.
enum class LabelError {
    kNone,
    kTooFewComponents,  // the layout lacks one of the five fixed components
    kQrFailed,          // the QR content cannot be encoded
    kPrintServiceDown,  // CUPS cannot be reached
    kNoPrinter,         // no default printer, or the named queue does not exist
    kPrinterStopped,    // the queue is stopped (paused)
    kNotAccepting,      // the queue rejects new jobs
    kJobRefused,        // CUPS refused or broke off the job
    kWriteFailed,       // a PDF or PNG file could not be written, or nothing could be drawn
};

struct LabelDelivery {
    LabelError error = LabelError::kNone;
    int jobs = 0;          // pages (print jobs or files) delivered
    std::string printer;   // the queue used, when printing
    std::string detail;    // what CUPS or the file system said; for logs and the command line

    bool ok() const { return error == LabelError::kNone; }
};

class LabelOutput {
public:
    virtual ~LabelOutput() = default;
    // Renders the page `layout.row` times (one job per page). `app_link` completes the QR
    // content of a layout whose QR component links to the app and has no link of its own.
    // Runs on any thread; never shows a dialog.
    virtual LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values,
                                  const std::string& app_link) = 0;
};

// The operator's text for a failure, in the current language (without the "失败" prefix);
// empty for kNone.
std::string LabelErrorText(LabelError error);

// The QR content of a layout for a cloud ID: the ID itself, or "<link>?bing=<id>" when the QR
// component's flag is 1 (the component's own value as link, else `app_link`).
std::string LabelQrContent(const TipsConfig& layout, const std::string& cloud_id, const std::string& app_link);

}  // namespace velmora

namespace velmora {

// The cloud ID of the designer's test print: 34 characters with one at-sign.
inline constexpr std::string_view kLabelSampleCloudId = "VLM0123456789ABCDEFGHIJ@KLMNOPQRST";

// The checks every print path makes before drawing, in their order.
enum class LabelValueCheck {
    kOk,
    kTooFewComponents,  // a layout without the five fixed components (result -2)
    kNoCloudId,         // the QR code is shown but the cloud ID is empty (result -1)
    kNoSerial,          // the serial number is shown but empty (result -2)
};
LabelValueCheck CheckLabelValues(const TipsConfig& layout, const LabelDeviceValues& values);

// The line shown for an empty serial number (a fixed text, not looked up).
inline constexpr std::string_view kLabelNoSerialLine = "失败,设备SN为空.";

}  // namespace velmora
