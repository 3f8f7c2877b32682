/*
 * Turns label reasons into the names kept in records and back through one table, and works out a
 * reason from a bare state and message through a second. The lookups are linear scans over
 * constant arrays, so they share no changing state and can be called in any order. A miss comes
 * back as an empty string or as nothing.
 */
#include "results/label_reason.h"

namespace velmora {
namespace {

struct ReasonName {
    LabelReason reason;
    const char* name;
};
// One row serves both directions: a reason without a row gets an empty name. Changing a name here
// leaves records that hold the old one without a readable reason.
constexpr ReasonName kReasonNames[] = {
    {LabelReason::Printed, "printed"},
    {LabelReason::Disabled, "disabled"},
    {LabelReason::ChecksFailed, "checks_failed"},
    {LabelReason::NotLoggedIn, "not_logged_in"},
    {LabelReason::NoCloudId, "no_cloud_id"},
    {LabelReason::NoSim, "no_sim"},
    {LabelReason::NoMobileModule, "no_mobile_module"},
    {LabelReason::NoSerial, "no_serial"},
    {LabelReason::ValueOutOfForm, "value_out_of_form"},
    {LabelReason::LayoutIncomplete, "layout_incomplete"},
    {LabelReason::QrFailed, "qr_failed"},
    {LabelReason::PrintServiceDown, "print_service_down"},
    {LabelReason::PrinterNotFound, "printer_not_found"},
    {LabelReason::PrinterPaused, "printer_paused"},
    {LabelReason::PrinterNotAccepting, "printer_not_accepting"},
    {LabelReason::JobRefused, "job_refused"},
    {LabelReason::JobFailed, "job_failed"},
    {LabelReason::JobUnconfirmed, "job_unconfirmed"},
    {LabelReason::WriteFailed, "write_failed"},
    {LabelReason::RefusedMedia, "refused_media"},
    {LabelReason::VerifyFailed, "verify_failed"},
    {LabelReason::NotReached, "not_reached"},
};

// The messages the recorder wrote with each reason before records carried the code.
struct LegacyMessage {
    const char* state;
    const char* message;
    LabelReason reason;
};
// State and message both have to match exactly. "failed" with "the camera has no cloud ID" gives
// NoCloudId; the same message under "skipped" gives nothing.
constexpr LegacyMessage kLegacyMessages[] = {
    {"skipped", "automatic printing is off", LabelReason::Disabled},
    {"not_printed", "a check failed: the label is printed by hand after a manual test", LabelReason::ChecksFailed},
    {"not_printed", "the station is not logged in", LabelReason::NotLoggedIn},
    {"failed", "the camera has no cloud ID", LabelReason::NoCloudId},
    {"failed", "the camera's SIM number is empty", LabelReason::NoSim},
};

}  // namespace

const char* LabelReasonName(LabelReason reason) {
    for (const ReasonName& r : kReasonNames)
        if (r.reason == reason) return r.name;
    return "";
}

std::optional<LabelReason> LabelReasonFromName(const std::string& name) {
    for (const ReasonName& r : kReasonNames)
        if (name == r.name) return r.reason;
    return std::nullopt;
}

std::optional<LabelReason> LegacyLabelReason(const std::string& state, const std::string& message) {
    // The state settles this case by itself, whatever the message says.
    if (state == "printed") return LabelReason::Printed;
    for (const LegacyMessage& m : kLegacyMessages)
        if (state == m.state && message == m.message) return m.reason;
    return std::nullopt;
}

}  // namespace velmora
