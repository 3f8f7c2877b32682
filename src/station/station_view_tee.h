#pragma once
// A StationView in two places: everything goes to `primary` (the window), and what the operator
// reads (the information lines, the list being emptied, the value boxes, the SD capacity,
// message boxes) is copied to `copy` (the JSON line log of --json-log, a TerminalView). Controls
// and live video stay the window's alone.
//
// The copy is written first: a message box in the window may wait for the operator, and
// whoever follows the log sees the message while it waits.
#include "app/station_view.h"

namespace velmora {

class StationViewTee final : public StationView {
public:
    StationViewTee(StationView& primary, StationView& copy) : primary_(primary), copy_(copy) {}

    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override;
    void ClearInfoLines() override;
    void SetValueBox(ValueBox box, const std::string& text) override;
    void SetSdCapacity(int percent, const std::string& label) override;
    void EnableControls(ControlGroup group, bool enable) override { primary_.EnableControls(group, enable); }
    void SetRunning(bool running) override { primary_.SetRunning(running); }
    void RefreshDeviceButtons() override { primary_.RefreshDeviceButtons(); }
    void ShowSecondVideo(bool show) override { primary_.ShowSecondVideo(show); }
    void ShowLensButtons(bool show) override { primary_.ShowLensButtons(show); }
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override {
        return primary_.StartVideo(source, channel, std::move(first_frame));
    }
    void StopVideo() override { primary_.StopVideo(); }

private:
    StationView& primary_;
    StationView& copy_;
};

}  // namespace velmora
