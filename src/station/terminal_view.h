#pragma once
// The operator's side of the headless station: every test information line is printed as it is
// written (kind, title, text; coloured on a terminal), or as one JSON object per line for
// automation and line-control systems. Message boxes and the value boxes are printed too; live
// video is decoded by HeadlessVideo, which reports the first picture.
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "app/station_view.h"
#include "results/run_record.h"

namespace velmora {

class HeadlessVideo;

class TerminalView final : public StationView {
public:
    struct Format {
        bool json = false;
        bool colour = false;  // ANSI colours (stdout is a terminal)
        // A station with several test sockets: the socket every line of this view belongs to
        // (JSON: a "socket" member first; text: "[socket N] " before the line). -1: no socket
        // is named.
        int socket = -1;
    };
    // `serial` names the camera under test for the JSON lines (empty without one); `video` may be
    // null (no live video: every start fails).
    TerminalView(std::FILE* out, Format format, std::function<std::string()> serial, HeadlessVideo* video);

    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override;
    // The list is emptied at start and at release; automation following --json sees it.
    void ClearInfoLines() override;
    void SetValueBox(ValueBox box, const std::string& text) override;
    void SetSdCapacity(int percent, const std::string& label) override;
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override;
    void StopVideo() override;

    // A camera's run is over: its verdict, from the run record. JSON: one object
    // {"kind":"verdict","serial":..,"outcome":..,"exit_code":..,"record":{...}}; text: one line
    // with the outcome and the first failure.
    void Verdict(const RunRecord& record, int exitCode);
    static std::string VerdictJson(const RunRecord& record, int exitCode);

    // One line as printed (without the line end). `when` is the local time of the line.
    static std::string TextLine(const std::string& title, const std::string& text, InfoKind kind, bool colour);
    static std::string JsonLine(const std::string& kind, const std::string& title, const std::string& text,
                                const std::string& serial, std::time_t when);
    static std::string JsonEscape(const std::string& text);

    // The clock of the JSON lines (tests fix it).
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

private:
    void Put(const std::string& line);
    std::FILE* out_;
    Format format_;
    std::function<std::string()> serial_;
    HeadlessVideo* video_;
    std::function<std::time_t()> clock_;
};

}  // namespace velmora
