#pragma once
// Why a run's label was printed or not: a stable code kept in the run record beside the label's
// state and message ("label.reason"). Tools outside the station and the operator's console read
// the code; the message stays the fixed English of the record for people reading the JSON.
#include <optional>
#include <string>

namespace velmora {

enum class LabelReason {
    Printed,              // the printer completed every job
    Disabled,             // automatic printing is off in the template
    ChecksFailed,         // a check failed: the label is printed by hand after a manual test
    NotLoggedIn,          // "不登录不打印" is on and the station is not logged in
    NoCloudId,            // the cloud-ID wait ran out
    NoSim,                // the layout shows the SIM number and the camera has none
    NoMobileModule,       // a 4G camera without the 4G capability
    NoSerial,             // the layout shows the serial number and it is empty
    ValueOutOfForm,       // a device value is not in its form (not printed as announced)
    LayoutIncomplete,     // the layout lacks one of the fixed components
    QrFailed,             // the QR content cannot be encoded
    PrintServiceDown,     // CUPS cannot be reached
    PrinterNotFound,      // no default printer, or the named queue does not exist
    PrinterPaused,        // the queue is stopped
    PrinterNotAccepting,  // the queue rejects new jobs
    JobRefused,           // CUPS refused or broke off the job
    JobFailed,            // the job was aborted or cancelled, or the printer stopped on it
    JobUnconfirmed,       // the job was still queued or printing when the wait for it ended
    WriteFailed,          // a label file could not be written
    RefusedMedia,         // the label fits the queue's media neither as laid out nor turned
    VerifyFailed,         // a code of the rendered page does not decode to its value
    NotReached,           // the run ended before its label phase came to a result
};

const char* LabelReasonName(LabelReason reason);  // "printed", "refused_media", ...
std::optional<LabelReason> LabelReasonFromName(const std::string& name);

// The code of a record written before the code existed, from the state and the fixed message
// that record kept; nothing when the message does not tell (a print that failed).
std::optional<LabelReason> LegacyLabelReason(const std::string& state, const std::string& message);

}  // namespace velmora
