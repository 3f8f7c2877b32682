#include "run/device_reporter.h"

#include <algorithm>
#include <optional>

#include "app/background.h"
#include "server/cloud_id_pool.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "server/factory_answer.h"
#include "server/factory_service.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "run/test_config.h"
#include "run/test_info.h"
#include "app/test_log.h"

namespace velmora {

namespace {

using namespace report_text;

std::string T(std::string_view key, std::string_view fallback) { return GetText(key, fallback); }

std::string Failed(std::string_view text) { return T(kFailedKey, kFailed) + std::string(text); }

bool NeedsSimCheck(int dev_type) { return dev_type == 0 || dev_type == 2; }

std::string LocalDate(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

}  // namespace

DeviceReporter::DeviceReporter(RunContext& ctx, FactoryService& service, CloudIdPool& pool,
                               ReporterHost host)
    : ctx_(ctx),
      service_(service),
      pool_(pool),
      host_(std::move(host)),
      self_(std::make_shared<DeviceReporter*>(this)) {}

DeviceReporter::~DeviceReporter() = default;

void DeviceReporter::Submit(std::function<std::function<void(DeviceReporter&)>()> job) {
    std::weak_ptr<DeviceReporter*> weak = self_;
    ctx_.Background().Submit([weak, job = std::move(job)]() -> BackgroundRunner::Continuation {
        std::function<void(DeviceReporter&)> answer = job();
        if (!answer) return {};
        return [weak, answer = std::move(answer)] {
            if (auto self = weak.lock()) answer(**self);
        };
    });
}

bool DeviceReporter::StillCurrent(uint64_t generation, const std::shared_ptr<CDeviceBase>& device) {
    return device && ctx_.IsCurrent(generation) && ctx_.State().currentDevice == device;
}

void DeviceReporter::FinishIfAutomatic(int mode) {
    if (mode == kAutomatic) ctx_.PhaseDone(Phase::Report);
}

void DeviceReporter::WriteRecord(const CDeviceBase& device, const std::string& result) {
    ctx_.TestLog().WriteTestRecord(device.serial, device.mac, device.uuid, device.cloudId,
                                   device.mobileStatus.ICCID, device.model, result);
}

// ---- Report ------------------------------------------------------------------------------------

void DeviceReporter::ReportCurrentDevice(int mode) { Report(mode, false); }

void DeviceReporter::Report(int mode, bool renewed) {
    RunState& st = ctx_.State();
    std::shared_ptr<CDeviceBase> device = st.currentDevice;
    if (!device || !ctx_.Dealer().LoggedIn()) {
        FinishIfAutomatic(mode);
        return;
    }
    const std::string title = T(kUploadKey, kUpload);
    if (device->cloudId.empty()) {
        ctx_.AddTestInfo(title, T(kNoCloudIdKey, kNoCloudId), InfoKind::Fail);
        st.cloudIdCountdown = 15;
        st.waitPurpose = kWaitReportOrPrint;
        ctx_.StartTimer(Timer::CloudIdWait, 1000);
        return;
    }
    const TestConfigModel& config = ctx_.Config();
    if (NeedsSimCheck(config.devType)) {
        bool missing = false;
        if (device->caps.mobile_net) {
            if (st.netQueryPending && !st.netInfoReceived) {
                ctx_.AddTestInfo(title, T(kSimWaitKey, kSimWait), InfoKind::Fail);
                st.waitPurpose = kWaitPhase0OrReport;
                st.reportArg = mode;
                ctx_.StartTimer(Timer::SimNumberWait, 1000);
                return;
            }
            missing = device->mobileStatus.ICCID.empty() && device->mobileStatus.IccidList.empty();
        } else {
            missing = config.devType == 2;
        }
        if (missing) {
            ctx_.FailCheck(title, Failed(T(kNoSimKey, kNoSim)));
            WriteRecord(*device, Failed(TestResultCodeText(kResultNoSimNumber)));
            FinishIfAutomatic(mode);
            return;
        }
    }

    const ReportRequest request{device->model, device->cloudId, device->uuid, device->serial,
                                device->mobileStatus.SimNumber()};
    const DealerState dealer = ctx_.Dealer();
    const uint64_t generation = st.generation;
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
    if (!StillCurrent(generation, device)) return;
    const std::string title = T(kUploadKey, kUpload);
    if (rc != 0) {
        ctx_.FailCheck(title, Failed(T(kNetworkKey, kNetwork)));
        WriteRecord(*device, Failed(TestResultCodeText(kResultUnreachable)));
        FinishIfAutomatic(mode);
        return;
    }
    const ReportAnswer answer = ReadReportAnswer(body);
    if (answer.envelope.success) {
        if (answer.bind) {
            ctx_.AddTestInfo(title, T(kSuccessKey, kSuccess), InfoKind::Pass);
            WriteRecord(*device, T(kSuccessKey, kSuccess) + TestResultCodeText(kResultReported));
        } else {
            ctx_.AddTestInfo(title, T(kRepeatedKey, kRepeated), InfoKind::Pass);
            WriteRecord(*device, T(kRepeatKey, kRepeat) + TestResultCodeText(kResultRepeat));
        }
        FinishIfAutomatic(mode);
        return;
    }
    // A refused token is renewed once; the repeated report then counts (and finishes) for both,
    // so the print stage runs once and a report accepted after the renewal is no failure.
    if (answer.envelope.TokenRejected() && !renewed) {
        RenewTokenAndRepeat(mode, generation, device);
        return;
    }
    WriteRecord(*device, Failed("[" + std::to_string(answer.envelope.code) + "]"));
    ctx_.FailCheck(title, Failed("[" + answer.envelope.message + "]"));
    FinishIfAutomatic(mode);
}

void DeviceReporter::RenewTokenAndRepeat(int mode, uint64_t generation,
                                         const std::shared_ptr<CDeviceBase>& device) {
    const DealerState before = ctx_.Dealer();
    std::weak_ptr<CDeviceBase> weak_device = device;
    FactoryService* service = &service_;
    Submit([=]() -> std::function<void(DeviceReporter&)> {
        DealerState renewed = before;
        const int rc = service->RenewToken(renewed);
        return [=](DeviceReporter& self) {
            // The renewal belongs to the account, not to the run: keep it even when the run is
            // gone, unless the operator logged in anew meanwhile.
            DealerState& dealer = self.ctx_.Dealer();
            const bool same_login = dealer.account == before.account &&
                                    dealer.accessToken == before.accessToken;
            if (same_login) dealer.accessToken = renewed.accessToken;
            dealer.reloginCount = std::max(dealer.reloginCount, renewed.reloginCount);
            std::shared_ptr<CDeviceBase> dev = weak_device.lock();
            if (!self.StillCurrent(generation, dev)) return;
            if (rc == 0) {
                self.Report(mode, true);
                return;
            }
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
    if (!host_.askDealerLogin) {
        AfterLoginDialog(mode, generation, device, false);
        return;
    }
    std::weak_ptr<DeviceReporter*> weak = self_;
    std::weak_ptr<CDeviceBase> weak_device = device;
    host_.askDealerLogin([weak, weak_device, mode, generation](bool logged_in) {
        if (auto self = weak.lock()) (*self)->AfterLoginDialog(mode, generation, weak_device.lock(), logged_in);
    });
}

void DeviceReporter::AfterLoginDialog(int mode, uint64_t generation,
                                      const std::shared_ptr<CDeviceBase>& device, bool logged_in) {
    if (!StillCurrent(generation, device)) return;
    if (logged_in && ctx_.Dealer().LoggedIn()) {
        Report(mode, true);
        return;
    }
    // The device stays unreported.
    ++ctx_.State().failCount;
    FinishIfAutomatic(mode);
}

// ---- Report button and binding ---------------------------------------------------------------

void DeviceReporter::OnReportButton() {
    std::shared_ptr<CDeviceBase> device = ctx_.State().currentDevice;
    if (!device) return;
    if (device->caps.device_report) {
        BindAndReportCurrentDevice(kOperator);
        return;
    }
    ReportFromButton(*device, kNo4gTest);
}

void DeviceReporter::ReportFromButton(CDeviceBase& device, std::string_view no_4g_text) {
    const int dev_type = ctx_.Config().devType;
    if (NeedsSimCheck(dev_type)) {
        if (device.caps.mobile_net) {
            // The 4G answer shows the SIM number and, seeing reportWaitsForSim, reports.
            ctx_.State().netRetryCount = 0;
            ctx_.State().reportWaitsForSim = true;
            device.SystemControl(request::kMobileStatus, "");
            return;
        }
        if (dev_type == 2) {
            ctx_.AddTestInfo(T(kUploadKey, kUpload), Failed(T(kNo4gKey, no_4g_text)), InfoKind::Fail);
            return;
        }
    }
    Report(kOperator, false);
}

void DeviceReporter::BindAndReportCurrentDevice(int mode) {
    RunState& st = ctx_.State();
    std::shared_ptr<CDeviceBase> device = st.currentDevice;
    if (!device || !ctx_.Dealer().LoggedIn()) {
        FinishIfAutomatic(mode);
        return;
    }
    const std::time_t now = host_.now ? host_.now() : std::time(nullptr);
    const std::string mac = host_.stationMac ? host_.stationMac() : std::string();
    const std::string payload = request::DealerBinding(ctx_.Dealer().openId, LocalDate(now), mac);
    if (device->SystemControl(request::kDealerBinding, payload) == 0) {
        bindingPending_ = true;
        bindingMode_ = mode;
        bindingGeneration_ = st.generation;
        ctx_.StartTimer(Timer::BindingAnswer, kBindingAnswerMs);
        return;
    }
    ContinueWithoutBinding(mode);
}

void DeviceReporter::ContinueWithoutBinding(int mode) {
    if (mode == kAutomatic) {
        Report(kAutomatic, false);
        return;
    }
    if (auto device = ctx_.State().currentDevice) ReportFromButton(*device, kNo4gTest);
}

void DeviceReporter::EndBindingWait() {
    bindingPending_ = false;
    ctx_.KillTimer(Timer::BindingAnswer);
}

bool DeviceReporter::OnAnswer(int code, std::string_view) {
    if (code != request::kDealerBinding && code != request::kBindingFollowUp) return false;
    if (!bindingPending_) return true;
    if (!ctx_.IsCurrent(bindingGeneration_)) {
        EndBindingWait();
        return true;
    }
    std::shared_ptr<CDeviceBase> device = ctx_.State().currentDevice;
    if (code == request::kDealerBinding && device->SystemControl(request::kBindingFollowUp, "") == 0) {
        return true;  // the answer to 1060 continues
    }
    EndBindingWait();
    if (bindingMode_ == kAutomatic) {
        Report(kAutomatic, false);
        return true;
    }
    ReportFromButton(*device, kNo4gBound);
    return true;
}

bool DeviceReporter::OnTimer(int timer_id) {
    if (timer_id != TimerId(Timer::BindingAnswer)) return false;
    const bool pending = bindingPending_ && ctx_.IsCurrent(bindingGeneration_);
    EndBindingWait();
    // The camera never answered the binding: go on as when the command could not be sent.
    if (pending) ContinueWithoutBinding(bindingMode_);
    return true;
}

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
                device->SendP2PConfig(std::nullopt);
                st.cloudIdCountdown = 15;
                st.waitPurpose = kWaitPhase0OrReport;
                ctx_.StartTimer(Timer::CloudIdWait, 1000);
                return;
            }
            ctx_.AddTestInfo(title, device->cloudId, InfoKind::Plain);
        } else if (device->cloudId.empty() && !ctx_.Dealer().accessToken.empty() &&
                   host_.fgAccount && !host_.fgAccount().empty()) {
            ctx_.AddTestInfo(title, T(kApplyKey, kApply), InfoKind::Plain);
            const DealerState dealer = ctx_.Dealer();
            const std::string uid = device->uuid, sn = device->serial;
            const uint64_t generation = st.generation;
            std::weak_ptr<CDeviceBase> weak_device = device;
            FactoryService* service = &service_;
            Submit([=]() -> std::function<void(DeviceReporter&)> {
                FactoryReply reply = service->Apply(dealer, uid, sn);
                return [=](DeviceReporter& self) {
                    self.OnApplyAnswer(generation, weak_device.lock(), reply.rc, reply.body);
                };
            });
            return;
        }
    }
    if (!device->cloudId.empty()) ctx_.View().SetValueBox(ValueBox::CloudId, device->cloudId);
    ctx_.PhaseDone(Phase::CloudId);
}

void DeviceReporter::OnApplyAnswer(uint64_t generation, const std::shared_ptr<CDeviceBase>& device,
                                   int rc, const std::string& body) {
    if (!StillCurrent(generation, device)) return;
    const std::string title = T(kCloudIdKey, kCloudId);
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
    RunState& st = ctx_.State();
    st.cloudIdCountdown = 15;
    st.waitPurpose = kWaitPhase0OrReport;
    ctx_.StartTimer(Timer::CloudIdWait, 1000);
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
        return {};
    });
}

}  // namespace velmora
