/*
 * Reports the current camera to the factory server, binds it to the dealer and obtains its cloud
 * ID. Server calls run as background jobs on copied data; their answers come back as continuations
 * that first check that the reporter, the run and the camera are still the same. A missing login
 * or a refused token leads through a login and back to the step that needed it. In automatic mode
 * the paths that end a report also finish the report phase, while waits and stale answers leave it
 * open. Reports that could not be delivered are offered to the host for sending later.
 */
#include "run/device_reporter.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/background.h"
#include "server/cloud_id_pool.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "server/factory_answer.h"
#include "server/factory_service.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "device/value_forms.h"
#include "run/report_outcome.h"
#include "run/test_config.h"
#include "run/test_info.h"
#include "app/test_log.h"

namespace velmora {

namespace {

using namespace report_text;

std::string T(std::string_view key, std::string_view fallback) { return GetText(key, fallback); }

std::string Failed(std::string_view text) { return T(kFailedKey, kFailed) + std::string(text); }

// Device types 0 and 2 have their SIM checked. They differ for a camera without mobile network:
// type 0 is reported anyway, type 2 fails.
bool NeedsSimCheck(int dev_type) { return dev_type == 0 || dev_type == 2; }

std::string LocalDate(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

}  // namespace

// self_ is a shared pointer to this object's address. Jobs and dialogs hold weak copies of it, so
// a callback that outlives the reporter finds nothing to call.
DeviceReporter::DeviceReporter(RunContext& ctx, FactoryService& service, CloudIdPool& pool,
                               ReporterHost host)
    : ctx_(ctx),
      service_(service),
      pool_(pool),
      host_(std::move(host)),
      self_(std::make_shared<DeviceReporter*>(this)) {}

DeviceReporter::~DeviceReporter() = default;

// Runs a job on the background runner and hands the function it returns to the reporter, if that
// still exists. Jobs capture copies and the service pointer rather than the reporter, so the
// service has to outlive the jobs queued here.
void DeviceReporter::Submit(std::function<std::function<void(DeviceReporter&)>()> job) {
    std::weak_ptr<DeviceReporter*> weak = self_;
    ctx_.Background().Submit([weak, job = std::move(job)]() -> BackgroundRunner::Continuation {
        std::function<void(DeviceReporter&)> answer = job();
        // A job with nothing to tell returns an empty function, and no continuation is made.
        if (!answer) return {};
        return [weak, answer = std::move(answer)] {
            if (auto self = weak.lock()) answer(**self);
        };
    });
}

// A null device means the weak pointer found the camera released. The generation rules out an
// answer from an earlier run, and the pointer comparison rules out another camera in the same run.
bool DeviceReporter::StillCurrent(uint64_t generation, const std::shared_ptr<CDeviceBase>& device) {
    return device && ctx_.IsCurrent(generation) && ctx_.State().currentDevice == device;
}

// A report started by the operator must not move the run's phases on, so the phase is finished for
// the automatic mode alone.
void DeviceReporter::FinishIfAutomatic(int mode) {
    if (mode == kAutomatic) ctx_.PhaseDone(Phase::Report);
}

void DeviceReporter::WriteRecord(const CDeviceBase& device, const std::string& result) {
    ctx_.TestLog().WriteTestRecord(device.serial, device.mac, device.uuid, device.cloudId,
                                   device.mobileStatus.ICCID, device.model, result);
}

// ---- Report ------------------------------------------------------------------------------------

void DeviceReporter::ReportCurrentDevice(int mode) { Report(mode, false); }

// `renewed` tells that this report already follows a token renewal or a login dialog. It limits
// the renewal to one, since a second refusal would otherwise renew and report in a circle.
void DeviceReporter::Report(int mode, bool renewed) {
    RunState& st = ctx_.State();
    std::shared_ptr<CDeviceBase> device = st.currentDevice;
    // A station with no login and no remembered account works without the server: nothing to
    // report to, nothing to wait for.
    if (!device || (!ctx_.Dealer().LoggedIn() && !HasRememberedAccount())) {
        FinishIfAutomatic(mode);
        return;
    }
    const std::string title = T(kUploadKey, kUpload);
    if (device->cloudId.empty()) {
        ctx_.AddTestInfo(title, T(kNoCloudIdKey, kNoCloudId), InfoKind::Fail);
        // The phase is not finished here: the wait for the cloud ID takes over, with a purpose
        // that names the report or the print.
        ctx_.StartCloudIdWait(kWaitReportOrPrint);
        return;
    }
    const TestConfigModel& config = ctx_.Config();
    if (NeedsSimCheck(config.devType)) {
        bool missing = false;
        if (device->caps.mobile_net) {
            if (st.netQueryPending && !st.netInfoReceived) {
                ctx_.AddTestInfo(title, T(kSimWaitKey, kSimWait), InfoKind::Fail);
                // The SIM data is still on its way. The purpose and the mode are stored for when
                // the one-second timer fires, and the phase stays open.
                st.waitPurpose = kWaitPhase0OrReport;
                st.reportArg = mode;
                ctx_.StartTimer(Timer::SimNumberWait, 1000);
                return;
            }
            // One ICCID from either source is enough; the SIM is missing only when both the single
            // value and the list are empty.
            missing = device->mobileStatus.ICCID.empty() && device->mobileStatus.IccidList.empty();
        } else {
            // With no mobile network there is no SIM to wait for: type 2 requires one and fails,
            // type 0 goes on to the report.
            missing = config.devType == 2;
        }
        if (missing) {
            ctx_.FailCheck(title, Failed(T(kNoSimKey, kNoSim)));
            WriteRecord(*device, Failed(TestResultCodeText(kResultNoSimNumber)));
            FinishIfAutomatic(mode);
            return;
        }
    }

    // What a camera announced goes to the server only in its form.
    const std::vector<ValueFault> faults = OutOfForm(
        {device->serial, device->cloudId, device->mobileStatus.SimNumber(), device->mac});
    if (!faults.empty()) {
        // A fail line for every faulty value, so the operator sees all of them at once. Nothing is
        // sent, and no test record is written on this path.
        for (const ValueFault& f : faults) ctx_.FailCheck(title, Failed(ValueFaultText(f)));
        FinishIfAutomatic(mode);
        return;
    }

    // A station that is not logged in tries its remembered account first; the checks above
    // hold again when the report comes back here.
    if (!ctx_.Dealer().LoggedIn()) {
        // Both callbacks take the reporter as an argument instead of capturing `this`, since they
        // may run after a background login. The strong device pointer in the second keeps the
        // camera alive for the fail line and the pending report.
        LogInThen(
            device, [mode, renewed](DeviceReporter& self) { self.Report(mode, renewed); },
            [mode, device](DeviceReporter& self, const LoginFailure& why) {
                self.NotReported(mode, *device, why);
            });
        return;
    }

    const ReportRequest request{device->model, device->cloudId, device->uuid, device->serial,
                                device->mobileStatus.SimNumber()};
    // The job gets a snapshot of the dealer, because a login or a renewal may change the live
    // state while the request is under way.
    const DealerState dealer = ctx_.Dealer();
    const uint64_t generation = st.generation;
    // Held weakly, so a slow request does not keep a released camera alive; the answer then finds
    // a null device and is dropped.
    std::weak_ptr<CDeviceBase> weak_device = device;
    FactoryService* service = &service_;
    Submit([=]() -> std::function<void(DeviceReporter&)> {
        FactoryReply reply = service->Report(dealer, request);
        return [=](DeviceReporter& self) {
            self.OnReportAnswer(mode, renewed, generation, weak_device.lock(), reply.rc, reply.body);
        };
    });
}

void DeviceReporter::OnReportAnswer(int mode, bool renewed, uint64_t generation,
                                    const std::shared_ptr<CDeviceBase>& device, int rc,
                                    const std::string& body) {
    // A stale answer ends here without a line, a record or a finished phase, as all of these would
    // land in another camera's run.
    if (!StillCurrent(generation, device)) return;
    const std::string title = T(kUploadKey, kUpload);
    // The result already recorded for this serial, or an empty text when there is none, is judged
    // together with the answer. It has to be read before the new record is written below.
    const JudgedReport judged =
        JudgeReport(FactoryReply{rc, body}, ctx_.TestLog().RecordedResult(device->serial).value_or(""));
    switch (judged.outcome) {
        case ReportOutcome::Reported:
        case ReportOutcome::Repeat:
            // A camera the server knew only because an earlier answer was lost is reported.
            if (judged.outcome == ReportOutcome::Reported)
                ctx_.AddTestInfo(title, T(kSuccessKey, kSuccess), InfoKind::Pass);
            else
                ctx_.AddTestInfo(title, T(kRepeatedKey, kRepeated), InfoKind::Pass);
            WriteRecord(*device, ReportRecordText(judged));
            if (host_.reportDone) host_.reportDone(device->serial);
            FinishIfAutomatic(mode);
            return;
        case ReportOutcome::Unreachable:
            ctx_.FailCheck(title, Failed(T(kNetworkKey, kNetwork)));
            WriteRecord(*device, ReportRecordText(judged));
            // The server may not have it, or its answer was lost: either way it is sent again.
            KeepPending(*device, ReportRecordText(judged), T(kNetworkKey, kNetwork));
            FinishIfAutomatic(mode);
            return;
        case ReportOutcome::TokenRejected:
            // A refused token is renewed once; the repeated report then counts (and finishes)
            // for both, so the print stage runs once and a report accepted after the renewal is
            // no failure.
            if (!renewed) {
                RenewTokenAndRepeat(mode, generation, device);
                return;
            }
            // Refused again after the renewal: the report is kept for later, then the shared
            // failure path below writes the record and the fail line.
            KeepPending(*device, ReportRecordText(judged), judged.message);
            break;
        case ReportOutcome::Refused:
            // A plain refusal shares the failure path below but, unlike an unreachable server or a
            // twice refused token, is not kept for sending later.
            break;
    }
    WriteRecord(*device, ReportRecordText(judged));
    ctx_.FailCheck(title, Failed("[" + judged.message + "]"));
    FinishIfAutomatic(mode);
}

void DeviceReporter::RenewTokenAndRepeat(int mode, uint64_t generation,
                                         const std::shared_ptr<CDeviceBase>& device) {
    // This copy is both the input of the renewal and the mark by which the continuation tells
    // whether the login has changed meanwhile.
    const DealerState before = ctx_.Dealer();
    std::weak_ptr<CDeviceBase> weak_device = device;
    FactoryService* service = &service_;
    Submit([=]() -> std::function<void(DeviceReporter&)> {
        // The renewal changes the state it is given, so the background job works on its own copy;
        // the live state is touched in the continuation.
        DealerState renewed = before;
        const int rc = service->RenewToken(renewed);
        return [=](DeviceReporter& self) {
            // The renewal belongs to the account, not to the run: keep it even when the run is
            // gone, unless the operator logged in anew meanwhile.
            DealerState& dealer = self.ctx_.Dealer();
            // Account and token must both be unchanged. An operator who logged in again to the
            // same account has a new token, and that one must not be overwritten.
            const bool same_login = dealer.account == before.account &&
                                    dealer.accessToken == before.accessToken;
            if (same_login) dealer.accessToken = renewed.accessToken;
            // The higher count wins, so a late renewal cannot turn it back: with 3 in the live
            // state and 2 in the copy it stays 3.
            dealer.reloginCount = std::max(dealer.reloginCount, renewed.reloginCount);
            std::shared_ptr<CDeviceBase> dev = weak_device.lock();
            if (!self.StillCurrent(generation, dev)) return;
            if (rc == 0) {
                self.Report(mode, true);
                return;
            }
            // The login that could not be renewed is cleared before the operator is asked for a
            // new one. A login made meanwhile is left alone.
            if (same_login) {
                dealer.account.clear();
                dealer.accessToken.clear();
            }
            self.AskLoginThenRepeat(mode, generation, dev);
        };
    });
}

void DeviceReporter::AskLoginThenRepeat(int mode, uint64_t generation,
                                        const std::shared_ptr<CDeviceBase>& device) {
    // A host without a login dialog counts as an operator who declined: the camera ends as not
    // reported.
    if (!host_.askDealerLogin) {
        AfterLoginDialog(mode, generation, device, false);
        return;
    }
    // The dialog may be answered long after this call, so reporter and camera are held weakly, and
    // AfterLoginDialog checks the run again.
    std::weak_ptr<DeviceReporter*> weak = self_;
    std::weak_ptr<CDeviceBase> weak_device = device;
    host_.askDealerLogin([weak, weak_device, mode, generation](bool logged_in) {
        if (auto self = weak.lock()) (*self)->AfterLoginDialog(mode, generation, weak_device.lock(), logged_in);
    });
}

void DeviceReporter::AfterLoginDialog(int mode, uint64_t generation,
                                      const std::shared_ptr<CDeviceBase>& device, bool logged_in) {
    if (!StillCurrent(generation, device)) return;
    // The dialog's word alone is not enough; the dealer state must hold a login too. The report
    // repeats with `renewed` set, so another refused token ends it.
    if (logged_in && ctx_.Dealer().LoggedIn()) {
        Report(mode, true);
        return;
    }
    // The device stays unreported.
    NotReported(mode, *device, T(kDealerLoginLostKey, kDealerLoginLost), std::nullopt);
}

// ---- Remembered login -------------------------------------------------------------------------

bool DeviceReporter::HasRememberedAccount() const {
    const RememberedAccount remembered = host_.rememberedAccount ? host_.rememberedAccount() : RememberedAccount{};
    // An account whose password cannot be read still counts as remembered. Report then goes on to
    // LogInThen, which names the problem, instead of passing over the report in silence.
    return !remembered.account.empty() && (remembered.passwordUnreadable || !remembered.password.empty());
}

// Logs in with the remembered account, then calls `then` or `failed`, one of them and once.
// Neither is called when the run or the camera has changed by the time the answer arrives. Without
// usable credentials `failed` runs at once, before this function returns, so callers return
// straight after the call.
void DeviceReporter::LogInThen(const std::shared_ptr<CDeviceBase>& device, Continue then, OnFailure failed) {
    const RememberedAccount remembered = host_.rememberedAccount ? host_.rememberedAccount() : RememberedAccount{};
    if (remembered.passwordUnreadable) {
        failed(*this, {T(kDealerPasswordUnreadableKey, kDealerPasswordUnreadable), std::nullopt});
        return;
    }
    if (remembered.account.empty() || remembered.password.empty()) {
        // The last value sets noAccount, by which the callers tell a station that works without a
        // login from a login that failed.
        failed(*this, {T(kNoDealerKey, kNoDealer), std::nullopt, true});
        return;
    }
    const uint64_t generation = ctx_.State().generation;
    std::weak_ptr<CDeviceBase> weak_device = device;
    FactoryService* service = &service_;
    Submit([=, then = std::move(then), failed = std::move(failed)]() -> std::function<void(DeviceReporter&)> {
        const FactoryReply reply = service->Login(remembered.account, remembered.password);
        return [=](DeviceReporter& self) {
            DealerState& dealer = self.ctx_.Dealer();
            // The login belongs to the station, not to the run: kept even when the run is gone,
            // unless the operator logged in meanwhile.
            const LoginAnswer answer = reply.rc == 0 ? ReadLoginAnswer(reply.body) : LoginAnswer{};
            // The answer is stored only when the call worked, the server accepted it and a token
            // came with it. A login the operator made while the request ran takes precedence.
            if (reply.rc == 0 && answer.envelope.success && !answer.accessToken.empty() && !dealer.LoggedIn()) {
                dealer.account = remembered.account;
                dealer.password = remembered.password;
                dealer.openId = answer.openId;
                dealer.accessToken = answer.accessToken;
                dealer.advanced = answer.advanced;
                if (self.host_.loggedIn) self.host_.loggedIn(answer);
            }
            // Called after the login is stored, because OnLoginAnswer decides by the dealer state.
            self.OnLoginAnswer(generation, weak_device.lock(), reply, then, failed);
        };
    });
}

void DeviceReporter::OnLoginAnswer(uint64_t generation, const std::shared_ptr<CDeviceBase>& device,
                                   const FactoryReply& reply, const Continue& then, const OnFailure& failed) {
    if (!StillCurrent(generation, device)) return;
    // The station's state decides, not this reply: if the operator logged in while the remembered
    // login failed, the waiting step still goes on.
    if (ctx_.Dealer().LoggedIn()) {
        then(*this);
        return;
    }
    if (reply.rc != 0) {
        failed(*this, {T(kNetworkKey, kNetwork), Failed(TestResultCodeText(kResultUnreachable))});
        return;
    }
    const LoginAnswer answer = ReadLoginAnswer(reply.body);
    // The operator reads the server's message, the test record gets the code: code 401 is recorded
    // as the failed prefix followed by "[401]".
    failed(*this, {T(kDealerLoginFailedKey, kDealerLoginFailed) + "[" + answer.envelope.message + "]",
                   Failed("[" + std::to_string(answer.envelope.code) + "]")});
}

// With no account remembered there is nothing to fail: no line, no record and no pending report,
// just the end of the phase in automatic mode.
void DeviceReporter::NotReported(int mode, const CDeviceBase& device, const LoginFailure& why) {
    if (why.noAccount) {
        FinishIfAutomatic(mode);
        return;
    }
    NotReported(mode, device, why.reason, why.record);
}

void DeviceReporter::NotReported(int mode, const CDeviceBase& device, const std::string& reason,
                                 const std::optional<std::string>& record) {
    // Kept first, because the fail line says whether the report will be sent later. An absent
    // record is kept as an empty result and leaves the test log unwritten.
    const bool kept = KeepPending(device, record.value_or(std::string()), reason);
    const std::string text = T(kNotReportedKey, kNotReported) + "(" + reason + ")" +
                             (kept ? T(kReportKeptKey, kReportKept) : std::string());
    ctx_.FailCheck(T(kUploadKey, kUpload), Failed(text));
    if (record) WriteRecord(device, *record);
    FinishIfAutomatic(mode);
}

bool DeviceReporter::KeepPending(const CDeviceBase& device, const std::string& record, const std::string& reason) {
    // Without its cloud ID a camera cannot be reported at all; there is nothing to send later.
    if (!host_.keepPendingReport || device.cloudId.empty()) return false;
    PendingReport r;
    r.serial = device.serial;
    r.mac = device.mac;
    r.uuid = device.uuid;
    r.cloudId = device.cloudId;
    r.model = device.model;
    r.sim = device.mobileStatus.ICCID;
    r.iccid = device.mobileStatus.SimNumber();
    r.templateName = ctx_.Config().name;
    r.result = record;
    r.reason = reason;
    r.keptMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // The host's answer is passed on, so the operator is told of a kept report only when the host
    // says it was kept.
    return host_.keepPendingReport(r);
}

// ---- Report button and binding ---------------------------------------------------------------

void DeviceReporter::OnReportButton() {
    std::shared_ptr<CDeviceBase> device = ctx_.State().currentDevice;
    if (!device) return;
    // A camera with the device_report capability is bound to the dealer first, and its report
    // follows the binding. The others are reported directly.
    if (device->caps.device_report) {
        BindAndReportCurrentDevice(kOperator);
        return;
    }
    ReportFromButton(*device, kNo4gTestKey, kNo4gTest);
}

// The operator's way to a report, with or without a binding before it. The caller supplies the
// text for a type 2 camera without mobile network, so the line can differ between a bound and an
// unbound camera.
void DeviceReporter::ReportFromButton(CDeviceBase& device, std::string_view no_4g_key, std::string_view no_4g_text) {
    const int dev_type = ctx_.Config().devType;
    if (NeedsSimCheck(dev_type)) {
        if (device.caps.mobile_net) {
            // The 4G answer shows the SIM number and, seeing reportWaitsForSim, reports.
            ctx_.State().netRetryCount = 0;
            // Set before the query goes out, so the flag is already there when the answer arrives.
            // This function returns without reporting.
            ctx_.State().reportWaitsForSim = true;
            device.SystemControl(request::kMobileStatus, "");
            return;
        }
        if (dev_type == 2) {
            ctx_.AddTestInfo(T(kUploadKey, kUpload), Failed(T(no_4g_key, no_4g_text)), InfoKind::Fail);
            return;
        }
    }
    Report(kOperator, false);
}

void DeviceReporter::BindAndReportCurrentDevice(int mode) {
    RunState& st = ctx_.State();
    std::shared_ptr<CDeviceBase> device = st.currentDevice;
    if (!device) {
        FinishIfAutomatic(mode);
        return;
    }
    // The binding names the dealer: a station that is not logged in logs in first.
    if (!ctx_.Dealer().LoggedIn()) {
        // After the login the whole function runs again, reading the current camera and the dealer
        // anew.
        LogInThen(
            device, [mode](DeviceReporter& self) { self.BindAndReportCurrentDevice(mode); },
            [mode, device](DeviceReporter& self, const LoginFailure& why) {
                self.NotReported(mode, *device, why);
            });
        return;
    }
    // Without a host clock the system time is used; without a station address the binding carries
    // an empty one.
    const std::time_t now = host_.now ? host_.now() : std::time(nullptr);
    const std::string mac = host_.stationMac ? host_.stationMac() : std::string();
    const std::string payload = request::DealerBinding(ctx_.Dealer().openId, LocalDate(now), mac);
    if (device->SystemControl(request::kDealerBinding, payload) == 0) {
        // The camera's answer comes through OnAnswer, which knows neither mode nor run, so both
        // are stored here for it and for the timer.
        bindingPending_ = true;
        bindingMode_ = mode;
        bindingGeneration_ = st.generation;
        ctx_.StartTimer(Timer::BindingAnswer, kBindingAnswerMs);
        return;
    }
    ContinueWithoutBinding(mode);
}

// The binding is no condition for the report. An automatic run reports directly, while the button
// still goes through the SIM query.
void DeviceReporter::ContinueWithoutBinding(int mode) {
    if (mode == kAutomatic) {
        Report(kAutomatic, false);
        return;
    }
    if (auto device = ctx_.State().currentDevice) ReportFromButton(*device, kNo4gTestKey, kNo4gTest);
}

void DeviceReporter::EndBindingWait() {
    bindingPending_ = false;
    ctx_.KillTimer(Timer::BindingAnswer);
}

// True means the answer was this class's own. Both binding codes are claimed even when no binding
// is pending, so a late answer is swallowed without effect.
bool DeviceReporter::OnAnswer(int code, std::string_view) {
    if (code != request::kDealerBinding && code != request::kBindingFollowUp) return false;
    if (!bindingPending_) return true;
    // The binding belongs to an earlier run: the wait is closed and nothing is reported for the
    // present camera.
    if (!ctx_.IsCurrent(bindingGeneration_)) {
        EndBindingWait();
        return true;
    }
    std::shared_ptr<CDeviceBase> device = ctx_.State().currentDevice;
    // The first answer triggers the follow-up command, and the wait stays open for its answer. The
    // timer is not restarted, so both answers share one limit. If the follow-up cannot be sent,
    // the report goes ahead at once.
    if (code == request::kDealerBinding && device->SystemControl(request::kBindingFollowUp, "") == 0) {
        return true;  // the answer to 1060 continues
    }
    EndBindingWait();
    if (bindingMode_ == kAutomatic) {
        Report(kAutomatic, false);
        return true;
    }
    // The camera has answered the binding, so the button's report uses the text for a bound
    // camera.
    ReportFromButton(*device, kNo4gBoundKey, kNo4gBound);
    return true;
}

bool DeviceReporter::OnTimer(int timer_id) {
    if (timer_id != TimerId(Timer::BindingAnswer)) return false;
    // Read before EndBindingWait, which clears the flag. A timer left over from an earlier run
    // closes the wait but reports nothing.
    const bool pending = bindingPending_ && ctx_.IsCurrent(bindingGeneration_);
    EndBindingWait();
    // The camera never answered the binding: go on as when the command could not be sent.
    if (pending) ContinueWithoutBinding(bindingMode_);
    return true;
}

// Stops the timer along with the flag, so that a wait from the old run does not reach into the
// next one.
void DeviceReporter::OnReset() { EndBindingWait(); }

// ---- Authorisation ------------------------------------------------------------------------------

void DeviceReporter::AuthoriseCurrentDevice() {
    RunState& st = ctx_.State();
    std::shared_ptr<CDeviceBase> device = st.currentDevice;
    if (!device) return;
    const TestConfigModel& config = ctx_.Config();
    const std::string title = T(kCloudIdKey, kCloudId);
    if (config.enableP2p) {
        if (!config.enableAutoLicense) {
            if (device->cloudId.empty()) {
                // Without automatic licensing the configuration is sent with no authorisation
                // code, and the phase stays open while the cloud ID is awaited.
                device->SendP2PConfig(std::nullopt);
                ctx_.StartCloudIdWait(kWaitPhase0OrReport);
                return;
            }
            ctx_.AddTestInfo(title, device->cloudId, InfoKind::Plain);
        } else if (device->cloudId.empty() && (!host_.fgAccount || host_.fgAccount().empty())) {
            // Said at once: otherwise the only trace is the report's empty cloud ID much later.
            ctx_.FailCheck(title, T(kNoFgAccountKey, kNoFgAccount));
        } else if (device->cloudId.empty() && ctx_.Dealer().accessToken.empty()) {
            LogInThen(
                device, [](DeviceReporter& self) { self.AuthoriseCurrentDevice(); },
                [](DeviceReporter& self, const LoginFailure& why) {
                    // A station with no remembered account gets no fail line here, but the phase
                    // is finished in both cases so the run can go on.
                    if (!why.noAccount)
                        self.ctx_.FailCheck(T(kCloudIdKey, kCloudId), T(kNotAppliedKey, kNotApplied) + "(" + why.reason + ")");
                    self.ctx_.PhaseDone(Phase::CloudId);
                });
            return;
        } else if (device->cloudId.empty()) {
            ctx_.AddTestInfo(title, T(kApplyKey, kApply), InfoKind::Plain);
            const DealerState dealer = ctx_.Dealer();
            const std::string uid = device->uuid, sn = device->serial;
            const uint64_t generation = st.generation;
            std::weak_ptr<CDeviceBase> weak_device = device;
            FactoryService* service = &service_;
            // The job carries copies of the dealer and the two identifiers; OnApplyAnswer finishes
            // the phase or starts the wait.
            Submit([=]() -> std::function<void(DeviceReporter&)> {
                FactoryReply reply = service->Apply(dealer, uid, sn);
                return [=](DeviceReporter& self) {
                    self.OnApplyAnswer(generation, weak_device.lock(), reply.rc, reply.body);
                };
            });
            return;
        }
    }
    // Reached when P2P is off, when the cloud ID is already known or when no account is set for
    // licensing. The box is filled only if there is an ID to show.
    if (!device->cloudId.empty()) ctx_.View().SetValueBox(ValueBox::CloudId, device->cloudId);
    ctx_.PhaseDone(Phase::CloudId);
}

void DeviceReporter::OnApplyAnswer(uint64_t generation, const std::shared_ptr<CDeviceBase>& device,
                                   int rc, const std::string& body) {
    if (!StillCurrent(generation, device)) return;
    const std::string title = T(kCloudIdKey, kCloudId);
    // Four things can fail in turn: the connection, the server's verdict, the authorisation itself
    // and its transfer to the camera. Each writes its own fail line and finishes the phase, so a
    // later step can rely on the earlier ones.
    if (rc != 0) {
        ctx_.FailCheck(title, T(kNetworkKey, kNetwork));
        ctx_.PhaseDone(Phase::CloudId);
        return;
    }
    const ApplyAnswer answer = ReadApplyAnswer(body);
    if (!answer.envelope.success) {
        ctx_.FailCheck(title, answer.envelope.message);
        ctx_.PhaseDone(Phase::CloudId);
        return;
    }
    // The server accepted the request but granted no authorisation, which is shown as a used-up
    // quota.
    if (!answer.applied) {
        ctx_.FailCheck(title, T(kQuotaKey, kQuota));
        ctx_.PhaseDone(Phase::CloudId);
        return;
    }
    ctx_.AddTestInfo(title, T(kConfigureKey, kConfigure), InfoKind::Plain);
    if (device->SendP2PConfig(answer.authCode) != 0) {
        ctx_.FailCheck(title, T(kAuthFailedKey, kAuthFailed));
        ctx_.PhaseDone(Phase::CloudId);
        return;
    }
    ctx_.AddTestInfo(title, T(kAuthorisedKey, kAuthorised), InfoKind::Plain);
    // The camera has taken the code but its cloud ID is not known yet, so the phase is left open
    // for the wait.
    ctx_.StartCloudIdWait(kWaitPhase0OrReport);
}

void DeviceReporter::SubmitAuthorisationResult() {
    std::shared_ptr<CDeviceBase> device = ctx_.State().currentDevice;
    if (!device) return;
    pool_.Refresh(ctx_.Dealer());
    const DealerState dealer = ctx_.Dealer();
    const std::string id = device->cloudId, sn = device->serial, uid = device->uuid;
    FactoryService* service = &service_;
    // The server's answer changes nothing and is not shown.
    Submit([=]() -> std::function<void(DeviceReporter&)> {
        service->Result(dealer, id, sn, uid);
        // The empty function tells Submit that there is no continuation to run.
        return {};
    });
}

}  // namespace velmora
