#pragma once
// How long a run waits for a camera's answer before it takes the request as failed. The station
// sets these limits where a silent camera would otherwise keep the run (and in auto-video the
// whole line) waiting without end; each one is a deployment value (Data/deploy.ini,
// AnswerLimitMs...). The timer table of the run (run/phase_table.h) says which timer carries
// which limit.
namespace velmora {

struct AnswerLimits {
    int ptzDirectionMs = 5000;  // the PTZ direction confirmation (1103)
    int ptzStepMs = 5000;       // each answer of the PTZ step: its write (1104), its read-back (1106)
    int alarmListMs = 5000;     // the alarm-audio file list of an item (1021)
    int irCutMs = 5000;         // each IR-cut answer of an item (504, 524)
    // One request of the WiFi check (306, 326, 1027, 1026) or of the 4G check (1037): an
    // unanswered one counts as a failed try of its check.
    int networkMs = 3000;
    int sdCardMs = 3000;  // the SD card state (1014)

    bool operator==(const AnswerLimits&) const = default;
};

// What a deploy.ini value may hold (milliseconds); outside it the factory value is used.
inline constexpr int kMinAnswerLimitMs = 500;
inline constexpr int kMaxAnswerLimitMs = 600000;

}  // namespace velmora
