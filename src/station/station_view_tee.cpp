/*
 * Sends each information line, value box, capacity figure and message box to both views in turn,
 * on the calling thread and with the same arguments; it keeps no state, so an exception from the
 * first view keeps the call from the second.
 */
#include "station/station_view_tee.h"

namespace velmora {

void StationViewTee::AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) {
    copy_.AddInfoLine(title, text, kind);
    primary_.AddInfoLine(title, text, kind);
}

void StationViewTee::ClearInfoLines() {
    copy_.ClearInfoLines();
    primary_.ClearInfoLines();
}

void StationViewTee::SetValueBox(ValueBox box, const std::string& text) {
    copy_.SetValueBox(box, text);
    primary_.SetValueBox(box, text);
}

void StationViewTee::SetSdCapacity(int percent, const std::string& label) {
    copy_.SetSdCapacity(percent, label);
    primary_.SetSdCapacity(percent, label);
}

void StationViewTee::MessageBox(const std::string& text, const std::string& caption) {
    copy_.MessageBox(text, caption);
    primary_.MessageBox(text, caption);
}

}  // namespace velmora
