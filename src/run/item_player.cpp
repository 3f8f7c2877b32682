/*
 * Runs the template's timed items one after another, driven by timers and camera answers. PlayItem
 * starts item i and leaves itemIndex at i + 1; the ItemEnd timer then undoes that item and plays
 * the next, until the end of the list or a type outside 1..15 closes the phase. Alarm-audio and
 * IR-cut items wait for camera answers first, and their end timer starts once the last of these is
 * in. If an answer stays out, GiveUpItem writes a fail line and moves on. A negative itemIndex
 * means that no item is running, and ItemEnd then does nothing.
 */
#include "run/item_player.h"

#include <algorithm>

#include "run/camera_actions.h"
#include "device/camera_api.h"
#include "device/device_base.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "run/run_context.h"
#include "run/templates.h"
#include "run/test_config.h"

namespace velmora {
namespace {

// The default text comes first here and the key second, the reverse of GetText.
std::string T(std::string_view default_text, std::string_view key) { return GetText(key, default_text); }
std::string TitleItems() { return T("自动测试项", "AutoTestItems"); }

// A template edited by hand may hold any number: 2147483647 would overflow the milliseconds and
// end the item at once, a negative time would pass it unplayed. Out of range, the item runs the
// nearest time the item dialog allows, and the line says which item and what it runs.
int ItemSeconds(RunContext& ctx, int index, int type, int sec) {
    const int used = std::clamp(sec, kMinItemSeconds, kMaxItemSeconds);
    // The index counts from 0 and the line from 1: with a maximum of 15, item 0 set to 20 seconds
    // is reported as "1. ... 20 -> 15" and runs 15.
    if (used != sec)
        ctx.AddTestInfo(TitleItems(),
                        std::to_string(index + 1) + ". " + ItemKindName(type) + ": " +
                            T("测试时间超出范围(1-15秒)", "ItemTimeOutOfRange") + " " + std::to_string(sec) + " -> " +
                            std::to_string(used),
                        InfoKind::Plain);
    return used;
}

}  // namespace

AutoItemPlayer::AutoItemPlayer(RunContext& ctx, std::function<int()> ptz_speed)
    : ctx_(ctx), ptz_speed_(std::move(ptz_speed)) {}

// Without a slider callback the PTZ moves at speed 3.
int AutoItemPlayer::Speed() const { return ptz_speed_ ? ptz_speed_() : 3; }

void AutoItemPlayer::StartItemEnd(int ms) { ctx_.StartTimer(Timer::ItemEnd, ms); }

// The caller must have set itemIndex to 0 or more before the first item, or this returns at once.
// An index past the list gives type 0, so with three items PlayItem(3) takes the finishing branch.
void AutoItemPlayer::PlayItem(int i) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (st.itemIndex < 0 || !st.testRunning || !dev) return;
    const auto& items = ctx_.Config().items;
    const int type = i >= 0 && i < static_cast<int>(items.size()) ? items[static_cast<size_t>(i)].type : 0;
    if (type < 1 || type > 15) {
        ctx_.AddTestInfo("**********" + T("测试完成", "TestCompleted") + "************", "", InfoKind::Banner);
        // Set before PhaseDone, so an ItemEnd timer that still fires finds no running item and
        // cannot restart the list.
        st.itemIndex = -1;
        ctx_.PhaseDone(Phase::Items);
        return;
    }
    // Type 2 is a silent one-second pause: its own seconds are ignored, and neither a start nor an
    // end line is written.
    if (type != 2) {
        ctx_.AddTestInfo(TitleItems(), ItemKindName(type) + T("开始测试", "StartTest"), InfoKind::Plain);
        st.itemSeconds = ItemSeconds(ctx_, i, type, items[static_cast<size_t>(i)].sec);
    } else {
        st.itemSeconds = 1;
    }
    const int item_ms = st.itemSeconds * 1000;
    switch (type) {
        case 1:
            dev->StartMicTest();
            StartItemEnd(item_ms);
            break;
        case 2: StartItemEnd(1000); break;
        case 3:
            // The manual alarm button uses this timer too. Killing it and setting alarmQueryOwned_
            // makes the next expiry the item's. The end timer is not started here: OnAlarmList
            // does that when the file list arrives.
            ctx_.KillTimer(Timer::AlarmAudioQuery);
            dev->PlayAlarmAudio(false);
            alarmOn_ = true;
            alarmQueryOwned_ = true;
            ctx_.StartTimer(Timer::AlarmAudioQuery, 1000);
            break;
        case 4: case 5: case 6: case 7:
            if (dev->caps.ptz_control) {
                const int speed = Speed();
                if (dev->loggedIn) {
                    st.ptzMoving = true;
                    // Types 4 to 7 become KV_PTZ_UP + 0 to + 3, so the four direction codes must
                    // stay consecutive. A 3-second item moves for 3000 ms, is stopped by
                    // PtzItemStop, and ends 1500 ms later.
                    ctx_.Sdk().PTZControl(dev->handle, 0, KV_PTZ_UP + (type - 4), speed, speed);
                }
                ctx_.StartTimer(Timer::PtzItemStop, item_ms);
            } else {
                StartItemEnd(500);
            }
            break;
        case 8: case 9:
            irCutDay_ = type == 8;
            // Read, write and mode command follow one another through OnAnswer. The wait is
            // registered before the request goes out, and its limit keeps the list moving because
            // no end timer runs yet.
            irCut_.Await(request::kVideoCaptureRead);
            dev->RequestVideoCapture();
            break;
        case 10: case 11: case 12:
            // Types 10, 11 and 12 give light index 1, 2 and 3. The index is kept so that ItemEnd
            // or OnReset can switch off the same lamp.
            lampOn_ = type - 9;
            dev->SetLight(lampOn_, true);
            StartItemEnd(item_ms);
            break;
        case 13: case 14:
            dev->SystemControl(request::kSensor, request::Sensor(type - 12));
            StartItemEnd(item_ms);
            break;
        case 15:
            if (dev->caps.ptz_control) {
                // What the PTZ reset button does: home position, then restart the PTZ unit.
                SendPtzReset(ctx_.Sdk(), *dev);
                StartItemEnd(item_ms);
            } else {
                StartItemEnd(500);
            }
            break;
        default: break;
    }
    // While item i runs, itemIndex is i + 1. ItemEnd and GiveUpItem rely on this: they take
    // itemIndex - 1 as the current item and itemIndex as the next.
    st.itemIndex = i + 1;
}

// With itemIndex 3 this closes item 2 and plays item 3. Sound and lamp are switched off only if
// their flag says the item left them on, and the flags are cleared even when the device is gone.
void AutoItemPlayer::ItemEnd() {
    ctx_.KillTimer(Timer::ItemEnd);
    RunState& st = ctx_.State();
    if (st.itemIndex < 0) return;
    const auto dev = st.currentDevice;
    const auto& items = ctx_.Config().items;
    const int p = st.itemIndex - 1;
    if (p >= 0 && p < static_cast<int>(items.size())) {
        const int type = items[static_cast<size_t>(p)].type;
        if (type == 3 && alarmOn_) {
            if (dev) dev->PlayAlarmAudio(false);
            alarmOn_ = false;
        }
        if (type >= 10 && type <= 12 && lampOn_) {
            if (dev) dev->SetLight(lampOn_, false);
            lampOn_ = 0;
        }
        if (type != 2)
            ctx_.AddTestInfo(TitleItems(), ItemKindName(type) + T("结束", "Finish"), InfoKind::Pass);
    }
    PlayItem(st.itemIndex);
}

// Stops a PTZ item's movement and also one started from the manual controls, which start the same
// timer on release. Outside the items phase itemIndex is negative, so no item end is scheduled.
void AutoItemPlayer::PtzItemStop() {
    ctx_.KillTimer(Timer::PtzItemStop);
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev || !st.testRunning) return;
    if (dev->handle != 0) {
        if (st.ptzMoving) {
            SendPtzStop(ctx_.Sdk(), *dev, Speed());
        }
        st.ptzMoving = false;
    }
    if (st.itemIndex >= 0) StartItemEnd(kPtzItemSettleMs);
}

void AutoItemPlayer::AlarmListQuery() {
    ctx_.KillTimer(Timer::AlarmAudioQuery);
    alarmQueryOwned_ = false;
    const auto dev = ctx_.State().currentDevice;
    if (!dev) return;
    alarmList_.Await(request::kOemMp3List);
    dev->PlayAlarmAudio(true);
}

// The item's seconds count from here, when the file starts, not from PlayItem. If the list holds
// no file the item still runs its time, without sound.
void AutoItemPlayer::OnAlarmList(std::string_view text) {
    RunState& st = ctx_.State();
    const std::string path = FirstAlarmFile(text);
    if (!path.empty() && st.currentDevice) st.currentDevice->SystemControl(request::kPlayFile, request::PlayFile(path));
    if (st.itemIndex >= 0) StartItemEnd(st.itemSeconds * 1000);
}

void AutoItemPlayer::OnCaptureRead(std::string_view text) {
    const auto dev = ctx_.State().currentDevice;
    // The wait for the write answer is set up before the write is sent; if the write cannot be
    // made, GiveUpItem cancels it again.
    irCut_.Await(request::kVideoCaptureWrite);
    if (!dev || !WriteIrCutCapture(ctx_.Sdk(), dev->handle, text)) {
        GiveUpItem();
        return;
    }
}

void AutoItemPlayer::OnCaptureWritten() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (dev) {
        // Day mode makes a further configuration write, whose answer has the same code. The flag
        // lets OnAnswer take that second answer as the item's own.
        irCutDayWriteSent_ = irCutDay_;
        SendIrCutMode(ctx_.Sdk(), *dev, irCutDay_);
    }
    if (st.itemIndex >= 0) StartItemEnd(st.itemSeconds * 1000);
}

void AutoItemPlayer::GiveUpItem() {
    RunState& st = ctx_.State();
    irCut_.Cancel();
    alarmList_.Cancel();
    const auto& items = ctx_.Config().items;
    const int p = st.itemIndex - 1;
    const int type = p >= 0 && p < static_cast<int>(items.size()) ? items[static_cast<size_t>(p)].type : 0;
    ctx_.FailCheck(TitleItems(), ItemKindName(type) + T("失败", "Failed"));
    if (type == 3 && alarmOn_ && st.currentDevice) st.currentDevice->PlayAlarmAudio(false);
    alarmOn_ = false;
    // The next item is played directly, not through ItemEnd, so the failed item gets its fail line
    // but no finish line.
    if (st.itemIndex >= 0) PlayItem(st.itemIndex);
}

bool AutoItemPlayer::OnTimer(int timer_id) {
    switch (static_cast<Timer>(timer_id)) {
        case Timer::ItemEnd: ItemEnd(); return true;
        case Timer::PtzItemStop: PtzItemStop(); return true;
        case Timer::AlarmAudioQuery:
            // Returning false leaves the expiry to the manual alarm button, which started the
            // timer in this case.
            if (!alarmQueryOwned_) return false;
            AlarmListQuery();
            return true;
        case Timer::AlarmListAnswer:
            if (alarmList_.Expire() != 0) GiveUpItem();
            return true;
        case Timer::IrCutAnswer:
            if (irCut_.Expire() != 0) GiveUpItem();
            return true;
        default: return false;
    }
}

// An answer that no item waits for returns false, so that the manual commands, which send the same
// requests, can claim it.
bool AutoItemPlayer::OnAnswer(int code, std::string_view text) {
    switch (code) {
        case request::kOemMp3List:
            if (!alarmList_.Answered(code)) return false;
            OnAlarmList(text);
            return true;
        case request::kVideoCaptureRead:
            if (!irCut_.Answered(code)) return false;
            OnCaptureRead(text);
            return true;
        case request::kVideoCaptureWrite:
            if (irCut_.Answered(code)) {
                OnCaptureWritten();
                return true;
            }
            if (irCutDayWriteSent_) {
                irCutDayWriteSent_ = false;
                return true;
            }
            return false;
        default: return false;
    }
}

void AutoItemPlayer::OnReset() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    // The device is still current here: switch off what an item left on, so a stopped run
    // leaves no lamp burning, no sound playing and no PTZ turning.
    if (dev && dev->CanCommand()) {
        if (lampOn_) dev->SetLight(lampOn_, false);
        if (alarmOn_) dev->PlayAlarmAudio(false);
        if (st.ptzMoving && dev->caps.ptz_control) {
            SendPtzStop(ctx_.Sdk(), *dev, Speed());
            st.ptzMoving = false;
        }
    }
    // Cleared even when the camera could not be commanded, so that the next run does not act on a
    // state left by this one.
    lampOn_ = 0;
    alarmOn_ = false;
    irCutDayWriteSent_ = false;
    alarmQueryOwned_ = false;
    irCut_.Cancel();
    alarmList_.Cancel();
}

}  // namespace velmora
