#pragma once
// Where a device label goes: a CUPS queue, a PDF file or a PNG image. An output renders the
// label page and delivers it; it may wait on a printer, so the station calls it off its own
// thread. The interface is plain C++ so the test engine can use it without Qt.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "label/label_layout.h"

namespace velmora {

// The four device values a label carries.
struct LabelDeviceValues {
    std::string cloudId;
    std::string serial;
    std::string sim;
    std::string mac;
    // Not printed: the print job's title in the queue, which names the camera the label is for
    // (LabelJobTitle); empty: "printer".
    std::string jobTitle = {};
};

// The title of a label's print job at a station with several test sockets: the socket (as the
// run records and lines number it) and the camera's serial, e.g. "socket 2 SN123".
std::string LabelJobTitle(int socket, const std::string& serial);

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
    kJobFailed,         // CUPS took the job, then it was aborted or cancelled, or the printer stopped on it
    kJobUnconfirmed,    // the job was still queued or printing when the wait for it ended
    kWriteFailed,       // a PDF or PNG file could not be written, or nothing could be drawn
    kMediaMismatch,     // the label page fits the queue's media neither as laid out nor turned
    kNotDecodable,      // a QR code or Code 128 of the rendered page does not decode to its value
};

struct LabelDelivery {
    LabelError error = LabelError::kNone;
    int jobs = 0;          // pages delivered: print jobs the printer completed, or files
    std::string printer;   // the queue used, when printing
    std::string detail;    // what CUPS or the file system said; for logs and the command line
    // The printer's own word on a job that failed or was not confirmed (CUPS's printer state
    // message, e.g. what the backend reported); shown to the operator after the failure text.
    std::string printerMessage;
    // For a refusal before anything was sent (kMediaMismatch, kNotDecodable): the operator's
    // line saying which size or which code, in the current language.
    std::string reason = {};
    int dpi = 0;           // the resolution the page was rendered at for the printer
    bool rotated = false;  // the label went onto the printer's media turned a quarter
    std::string format = {};  // the document sent to a printer queue (application/vnd.cups-raster...)

    bool ok() const { return error == LabelError::kNone; }
};

// Asked now and then while an output waits for the printer to finish a job; false ends the
// wait at once (the job then counts as not confirmed). Called on the delivering thread.
using LabelKeepWaiting = std::function<bool()>;

class LabelOutput {
public:
    virtual ~LabelOutput() = default;
    // Renders the page `layout.row` times (one job per page). `app_link` completes the QR
    // content of a layout whose QR component links to the app and has no link of its own.
    // A printer's delivery returns once the printer has finished each job or the wait for it
    // ended; `keep_waiting` (may be empty) can end that wait early. Runs on any thread; never
    // shows a dialog.
    virtual LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values,
                                  const std::string& app_link, const LabelKeepWaiting& keep_waiting) = 0;
    // How long a delivery waits at most for the printer to finish one job (one page); zero for
    // an output that does not wait on a printer.
    virtual std::chrono::milliseconds JobWait() const { return std::chrono::milliseconds(0); }
    // Ends every wait for a printer now and skips the waits of later deliveries (their jobs are
    // not confirmed), so a worker thread that delivers can be joined when the station closes.
    // Thread-safe.
    virtual void Interrupt() {}
};

// The operator's text for a failure, in the current language (without the "失败" prefix);
// empty for kNone.
std::string LabelErrorText(LabelError error);

// The operator's text for a failed delivery: the refusal's reason when there is one, else
// LabelErrorText followed by the printer's own message when it gave one.
std::string LabelDeliveryText(const LabelDelivery& delivery);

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
