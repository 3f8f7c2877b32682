#pragma once
// The timed auto-test items (the items phase): each item switches something on or moves something on
// the camera, runs for its seconds, is switched off, and the next one starts. The operator
// judges what he sees and hears; the player writes a start and an end line per item and hands
// over to the report phase after the last one.
#include <functional>
#include <string_view>

#include "run/awaited_answer.h"
#include "run/steps.h"

namespace velmora {

class RunContext;

// An alarm-audio item waits for the camera's file list, and an IR-cut item for each of its
// capture-configuration answers (read, write), under their answer limits (AnswerLimits). A
// silent camera gets a counted fail line and the list goes on with the next item.
// A PTZ item ends this long after its movement was stopped.
inline constexpr int kPtzItemSettleMs = 1500;

class AutoItemPlayer final : public ItemPlayer {
public:
    // `ptz_speed` reads the PTZ speed slider (1..9) when an item moves the PTZ.
    AutoItemPlayer(RunContext& ctx, std::function<int()> ptz_speed);

    void PlayItem(int index) override;
    bool OnTimer(int timer_id) override;
    bool OnAnswer(int code, std::string_view text) override;
    void OnReset() override;

private:
    void ItemEnd();
    void PtzItemStop();
    void AlarmListQuery();
    void OnAlarmList(std::string_view text);
    void OnCaptureRead(std::string_view text);
    void OnCaptureWritten();
    // A camera confirmation that never came: counted fail line, then the next item.
    void GiveUpItem();
    void StartItemEnd(int ms);
    int Speed() const;

    RunContext& ctx_;
    std::function<int()> ptz_speed_;
    bool irCutDay_ = false;
    // The item asked for the capture configuration (504), then wrote it and waits for 524.
    AwaitedAnswer irCut_{ctx_, Timer::IrCutAnswer};
    bool irCutDayWriteSent_ = false;  // the day write's own 524 is the item's too
    bool alarmQueryOwned_ = false;    // timer 10008 was started by an item
    AwaitedAnswer alarmList_{ctx_, Timer::AlarmListAnswer};  // the item asked for the file list (1021)
    int lampOn_ = 0;                  // light index an item switched on, 0 none
    bool alarmOn_ = false;            // an alarm-audio item is playing
};

}  // namespace velmora
