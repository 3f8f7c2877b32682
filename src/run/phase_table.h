#pragma once
// The run of one camera, phase by phase, and the timers that drive it. Both tables read top to
// bottom; the sequencer walks the phase table and routes the timers by the timer table.
//
// A walked phase is entered when the phase before it is done (RunContext::PhaseDone) and ends
// when its own step says it is done. Beside-phases are started by a walked phase (or an event)
// and end with their own answers while the walk goes on: the video wait runs beside the
// settings, the SD, WiFi and 4G queries of the status checks are answered during the items.
// The ids are stable ASCII names: run records, exports and dashboards keep them.
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/answer_limits.h"
#include "app/timers.h"

namespace velmora {

enum class Phase : int {
    Login,
    Video,
    CloudId,
    FactorySettings,
    StatusChecks,
    Sd,
    Wifi,
    Mobile,
    CustomConfig,
    SettingsDone,
    Items,
    Report,
    Label,
    Firmware,
    End,
};

// How a walked phase is entered once the phase before it is done: posted (after the handler
// that ended the last one, so answers already queued are taken first) or at once.
enum class PhaseEntry { Posted, AtOnce, Beside };

struct PhaseRow {
    Phase phase;
    const char* id;         // the record's name of the phase
    PhaseEntry entry;
    const char* startedBy;  // what starts it
    const char* endedBy;    // what ends it
    const char* limit;      // how long it may take at most
    bool recorded = true;   // a phase of the run record (the walk's own hand-overs are not)
};

// clang-format off
inline constexpr PhaseRow kPhaseTable[] = {
    {Phase::Login,           "login",            PhaseEntry::AtOnce,
     "start: the button (manual) or a listed camera (auto-video)", "the login answer",
     "a dropped login releases the camera after 5 s (10023); a refused account stops the run "
     "(auto-video: ends it)"},
    {Phase::Video,           "video",            PhaseEntry::Beside,
     "login accepted: live video starts", "the first decoded picture",
     "14 ticks of 1 s (10003); the timeout is a fail line, not counted"},
    {Phase::CloudId,         "cloud_id",         PhaseEntry::Posted,
     "the capability set (1020)", "the camera has a cloud ID (or none is asked for)",
     "15 checks of 1 s (10017)"},
    {Phase::FactorySettings, "factory_settings", PhaseEntry::Posted,
     "cloud_id done", "the PTZ step confirmed (1104/1106)",
     "each confirmation (10026, 10027)"},
    {Phase::StatusChecks,    "status_checks",    PhaseEntry::Posted,
     "factory_settings done", "the SD card, WiFi or 4G queries are sent", "at once"},
    {Phase::Sd,              "sd",               PhaseEntry::Beside,
     "status_checks", "the SD card answer (1014)", "its answer limit, 3 s (10031)"},
    {Phase::Wifi,            "wifi",             PhaseEntry::Beside,
     "status_checks", "the WiFi status (1026) judged",
     "11 tries of 3 s (10004); a request unanswered for 3 s is a failed try (10030)"},
    {Phase::Mobile,          "mobile",           PhaseEntry::Beside,
     "status_checks, or wifi done on a camera that has both", "the 4G status (1037) judged",
     "21 tries of 3 s (10004); a request unanswered for 3 s is a failed try (10030)"},
    {Phase::CustomConfig,    "custom_config",    PhaseEntry::Posted,
     "status_checks done", "the upload ended (status 14/15/54) or nothing to upload", "the upload's own"},
    {Phase::SettingsDone,    "settings_done",    PhaseEntry::Posted,
     "custom_config done", "one more turn of the station loop", "at once", false},
    {Phase::Items,           "items",            PhaseEntry::Posted,
     "settings_done", "the last auto-test item ended (10021)", "each item's seconds"},
    {Phase::Report,          "report",           PhaseEntry::AtOnce,
     "items done", "the factory server's answer (or no report asked for)",
     "the cloud-ID (10017) and SIM-number (10019) waits"},
    {Phase::Label,           "label",            PhaseEntry::AtOnce,
     "report done", "the print job ended (or no label is printed)",
     "the status-check (10018), SIM-number (10019) and cloud-ID (10017) waits"},
    {Phase::Firmware,        "firmware",         PhaseEntry::AtOnce,
     "label done", "the version is checked, or the upgraded camera is back",
     "the upload's own; the camera's return within UpgradeRebootSeconds (10035)"},
    {Phase::End,             "end",              PhaseEntry::AtOnce,
     "firmware done, or a run that cannot go on", "the end-of-test line (10022, 1 s)", "1 s", false},
};
// clang-format on

constexpr const PhaseRow& RowOf(Phase phase) { return kPhaseTable[static_cast<size_t>(phase)]; }
constexpr std::string_view PhaseId(Phase phase) { return RowOf(phase).id; }

// The walked phase after `done` (beside-phases are skipped); nothing after End.
constexpr std::optional<Phase> NextPhase(Phase done) {
    for (size_t i = static_cast<size_t>(done) + 1; i < std::size(kPhaseTable); ++i)
        if (kPhaseTable[i].entry != PhaseEntry::Beside) return kPhaseTable[i].phase;
    return std::nullopt;
}

// Who handles a timer of the run. The sequencer handles its own; the others are offered to the
// steps (a shared number goes to the step that started it: the item player first, then the
// manual buttons).
enum class TimerOwner { Run, FactorySettings, Items, ItemsOrManual, Manual, Report, Firmware };

struct TimerRow {
    Timer timer;
    TimerOwner owner;
    bool killedAtRelease;  // a stop or a release kills it (the item end fires once more)
    const char* what;
    bool walkWait = false;  // a specified wait of the walk: its time counts in the record's waits_ms
    // The answer limit the timer measures (AwaitedAnswer starts it with that period); none for
    // the other timers.
    int AnswerLimits::*answerLimit = nullptr;
};

// clang-format off
inline constexpr TimerRow kRunTimers[] = {
    {Timer::VideoWait,          TimerOwner::Run,             true,  "video wait, 1 s ticks"},
    {Timer::NetStatus,          TimerOwner::FactorySettings, true,  "the next WiFi or 4G status query, 3 s"},
    {Timer::RestartDiscovery,   TimerOwner::Run,             true,  "discovery again after a release, 50 ms"},
    {Timer::OfflineWatch,       TimerOwner::Run,             true,  "auto-video: echo probe of the tested camera, 50 ms"},
    {Timer::AlarmAudioQuery,    TimerOwner::ItemsOrManual,   true,  "the alarm-audio file list query"},
    {Timer::ManualPtzStop,      TimerOwner::Manual,          true,  "manual PTZ test: stop the move"},
    {Timer::ManualPtzStep,      TimerOwner::Manual,          true,  "manual PTZ test: the next move"},
    {Timer::PtzItemStop,        TimerOwner::Items,           true,  "PTZ item: stop the move", true},
    {Timer::WhiteLightOff,      TimerOwner::Manual,          true,  "manual white light off"},
    {Timer::IrLampOff,          TimerOwner::Manual,          true,  "manual IR lamp off"},
    {Timer::AlarmLampOff,       TimerOwner::Manual,          true,  "manual alarm lamp off"},
    {Timer::CloudIdWait,        TimerOwner::Run,             true,  "cloud-ID wait, 1 s checks", true},
    {Timer::WifiResultWait,     TimerOwner::Run,             true,  "label waits for the status checks (WiFi, 4G, SD card), 1 s", true},
    {Timer::SimNumberWait,      TimerOwner::Run,             true,  "report or label waits for the SIM number, 1 s", true},
    {Timer::ItemEnd,            TimerOwner::Items,           false, "the end of the current auto-test item", true},
    {Timer::EndOfTest,          TimerOwner::Run,             true,  "the end-of-test line, 1 s", true},
    {Timer::Release,            TimerOwner::Run,             true,  "release the camera (50 ms, 500 ms or 5 s)"},
    {Timer::BindingAnswer,      TimerOwner::Report,          false, "the 4G binding answer (1059/1060), 15 s", true},
    {Timer::IoOff,              TimerOwner::Manual,          true,  "manual IO outputs off"},
    {Timer::PtzDirectionAnswer, TimerOwner::FactorySettings, false, "PTZ direction confirmation (1103)", true,
     &AnswerLimits::ptzDirectionMs},
    {Timer::PtzStepAnswer,      TimerOwner::FactorySettings, false, "PTZ step write and read-back (1104/1106)", true,
     &AnswerLimits::ptzStepMs},
    {Timer::AlarmListAnswer,    TimerOwner::Items,           false, "alarm-audio file list of an item (1021)", true,
     &AnswerLimits::alarmListMs},
    {Timer::IrCutAnswer,        TimerOwner::Items,           false, "IR-cut writes of an item (504/524)", true,
     &AnswerLimits::irCutMs},
    {Timer::NetworkAnswer,      TimerOwner::FactorySettings, false, "a request of the WiFi or 4G check (306, 326, 1027, 1026, 1037)", false,
     &AnswerLimits::networkMs},
    {Timer::SdCardAnswer,       TimerOwner::FactorySettings, false, "the SD card state (1014)", false,
     &AnswerLimits::sdCardMs},
    {Timer::UpgradeReboot,      TimerOwner::Firmware,        true,  "the camera's return after its firmware upload", true},
};
// clang-format on

// The row of a timer of the run; nullptr for discovery's and unknown numbers.
constexpr const TimerRow* RunTimerRow(int timer_id) {
    for (const TimerRow& row : kRunTimers)
        if (TimerId(row.timer) == timer_id) return &row;
    return nullptr;
}

// The period of an answer-limit timer under `limits`; 0 for a timer that carries no limit.
constexpr int AnswerLimitMs(const AnswerLimits& limits, Timer timer) {
    const TimerRow* row = RunTimerRow(TimerId(timer));
    return row && row->answerLimit ? limits.*(row->answerLimit) : 0;
}

}  // namespace velmora
