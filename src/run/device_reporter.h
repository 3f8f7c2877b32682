#pragma once
// DeviceReporter: the report of a tested camera to the factory server and the cloud-ID
// authorisation (apply for a code, give it to the camera, tell the server the ID it got).
//
// Requests never run on the station thread: each one is a job on the run's BackgroundRunner
// and its answer comes back as a posted continuation, so the window repaints and the timers keep
// their periods while the server is slow. A continuation first checks that the run it started
// under is still the current one (RunContext::IsCurrent with the generation read at the start);
// an answer that arrives after a stop or release is dropped without a line, record or Finish.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "results/result_sink.h"
#include "run/run_context.h"
#include "run/steps.h"
#include "server/dealer_login.h"

namespace velmora {

class CDeviceBase;
class CloudIdPool;
class FactoryService;
struct FactoryReply;
struct JudgedReport;
struct LoginAnswer;

// How long the binding answer (timer BindingAnswer) may take.
inline constexpr int kBindingAnswerMs = 15000;

// What the step needs from the station besides the run context.
struct ReporterHost {
    // The station's MAC address for the binding command ("%02X-%02X-..."; empty when none).
    std::function<std::string()> stationMac;
    // Settings value FGAccount: an authorisation application needs it non-empty.
    std::function<std::string()> fgAccount;
    // The login dialog after the token could not be renewed. `done` runs on the station thread
    // once the dialog is over, with true when the station is logged in afterwards. Without a
    // host function the station stays logged out.
    std::function<void(std::function<void(bool logged_in)> done)> askDealerLogin;
    // Local time for the binding command's date (the system clock when not given).
    std::function<std::time_t()> now;
    // The account the station remembers, tried again before a report or an authorisation
    // application while the station is not logged in (the server was down at start, the
    // password was changed). With no account remembered the station works without the server
    // (no-login mode): the report and the application are left out without a word, as always.
    std::function<RememberedAccount()> rememberedAccount;
    // Such a login succeeded (the labels' app name and link follow the account).
    std::function<void(const LoginAnswer& answer)> loggedIn;
    // A report that did not reach the server is kept to be sent again later (true when kept);
    // one that did reach it is no longer pending.
    std::function<bool(const PendingReport& report)> keepPendingReport;
    std::function<void(const std::string& serial)> reportDone;
};

class DeviceReporter final : public ReportStep {
public:
    // `ctx`, `service` and `pool` must outlive the reporter; the service must also outlive the
    // jobs of ctx.Background() (it is called there).
    DeviceReporter(RunContext& ctx, FactoryService& service, CloudIdPool& pool, ReporterHost host);
    ~DeviceReporter() override;
    DeviceReporter(const DeviceReporter&) = delete;
    DeviceReporter& operator=(const DeviceReporter&) = delete;

    // Button 1112 "上传系统".
    void OnReportButton();

    void AuthoriseCurrentDevice() override;
    void ReportCurrentDevice(int mode) override;
    void BindAndReportCurrentDevice(int mode) override;
    void SubmitAuthorisationResult() override;

    // Answers 1059 and 1060 of the binding, and the binding time-out.
    bool OnAnswer(int code, std::string_view text) override;
    bool OnTimer(int timer_id) override;
    void OnReset() override;

    // Modes of ReportCurrentDevice and BindAndReportCurrentDevice.
    static constexpr int kOperator = 0;
    static constexpr int kAutomatic = 1;

private:
    // Why the station could not log in: the operator's words and the test-log record (none
    // when nothing was asked of the server).
    struct LoginFailure {
        std::string reason;
        std::optional<std::string> record;
        // No account is remembered at all: the station works without the server (no-login
        // mode), and nothing is asked of it.
        bool noAccount = false;
    };
    using Continue = std::function<void(DeviceReporter&)>;
    using OnFailure = std::function<void(DeviceReporter&, const LoginFailure&)>;
    // The station has an account it can log in with (or one it must say it cannot read).
    bool HasRememberedAccount() const;
    // Logs in with the remembered account, then `then` (on the station thread, while the run
    // is still the one it began in); `failed` when that is not possible.
    void LogInThen(const std::shared_ptr<CDeviceBase>& device, Continue then, OnFailure failed);
    void OnLoginAnswer(uint64_t generation, const std::shared_ptr<CDeviceBase>& device,
                       const FactoryReply& reply, const Continue& then, const OnFailure& failed);
    // The camera was not reported: a counted fail line that says why, the test-log record,
    // and the report kept to be sent later.
    void NotReported(int mode, const CDeviceBase& device, const std::string& reason,
                     const std::optional<std::string>& record);
    void NotReported(int mode, const CDeviceBase& device, const LoginFailure& why);
    bool KeepPending(const CDeviceBase& device, const std::string& record, const std::string& reason);
    // `renewed`: this call repeats a report after a token renewal or a new login; a second
    // refusal of the token is then final, so a server that keeps refusing cannot loop us.
    void Report(int mode, bool renewed);
    void OnReportAnswer(int mode, bool renewed, uint64_t generation,
                        const std::shared_ptr<CDeviceBase>& device, int rc, const std::string& body);
    void RenewTokenAndRepeat(int mode, uint64_t generation, const std::shared_ptr<CDeviceBase>& device);
    void AskLoginThenRepeat(int mode, uint64_t generation, const std::shared_ptr<CDeviceBase>& device);
    void AfterLoginDialog(int mode, uint64_t generation, const std::shared_ptr<CDeviceBase>& device,
                          bool logged_in);
    void OnApplyAnswer(uint64_t generation, const std::shared_ptr<CDeviceBase>& device, int rc,
                       const std::string& body);
    // The report button from its step 2 on: the 4G status request (the 4G answer reports), the
    // failure of a 4G camera without the 4G capability (its text `no_4g_text`, catalogue key
    // `no_4g_key`), or the report.
    void ReportFromButton(CDeviceBase& device, std::string_view no_4g_key, std::string_view no_4g_text);
    // The binding command could not be sent or was never answered.
    void ContinueWithoutBinding(int mode);
    void EndBindingWait();
    void WriteRecord(const CDeviceBase& device, const std::string& result);
    void FinishIfAutomatic(int mode);
    bool StillCurrent(uint64_t generation, const std::shared_ptr<CDeviceBase>& device);
    // Runs `job` off the station thread; the function it returns (if any) runs on the station
    // thread unless the reporter is gone by then.
    void Submit(std::function<std::function<void(DeviceReporter&)>()> job);

    RunContext& ctx_;
    FactoryService& service_;
    CloudIdPool& pool_;
    ReporterHost host_;
    bool bindingPending_ = false;
    int bindingMode_ = 0;
    uint64_t bindingGeneration_ = 0;
    std::shared_ptr<DeviceReporter*> self_;
};

// The texts of the report and the authorisation (language key, Simplified Chinese default).
namespace report_text {
inline constexpr std::string_view kUploadKey = "UploadSystem", kUpload = "上传系统";
inline constexpr std::string_view kCloudIdKey = "CloudID", kCloudId = "云ID";
inline constexpr std::string_view kFailedKey = "Failed", kFailed = "失败";
inline constexpr std::string_view kSuccessKey = "Success", kSuccess = "成功";
inline constexpr std::string_view kRepeatKey = "Repeat", kRepeat = "重复";
inline constexpr std::string_view kNetworkKey = "NetworkAnomaly", kNetwork = "网络异常";
inline constexpr std::string_view kNoCloudIdKey = "TestInfo_MSG_16", kNoCloudId = "设备云ID为空，等待获取ID";
inline constexpr std::string_view kSimWaitKey = "TestInfo_MSG_12", kSimWait = "流量卡号为空，等待获取流量卡号";
inline constexpr std::string_view kNoSimKey = "TestInfo_MSG_6_Manual", kNoSim = "流量卡号为空，请获取到卡号后再手动操作";
inline constexpr std::string_view kNo4gTestKey = "TestInfo_MSG_7_Test", kNo4gTest = "4G设备测试, 未发现能力集，请检查设备4G模块";
inline constexpr std::string_view kNo4gBoundKey = "TestInfo_MSG_7_Device", kNo4gBound = "4G设备, 未发现能力集，请检查设备4G模块";
inline constexpr std::string_view kRepeatedKey = "TestInfo_MSG_22", kRepeated = "设备已上报，请勿重复上报";
inline constexpr std::string_view kApplyKey = "TestInfo_MSG_23", kApply = "申请授权码";
inline constexpr std::string_view kConfigureKey = "TestInfo_MSG_24", kConfigure = "配置设备授权码";
inline constexpr std::string_view kAuthorisedKey = "TestInfo_MSG_25", kAuthorised = "授权成功,请等待设备拉取ID";
inline constexpr std::string_view kAuthFailedKey = "TestInfo_MSG_26", kAuthFailed = "授权失败，请检查设备情况";
inline constexpr std::string_view kQuotaKey = "TestInfo_MSG_27", kQuota = "该帐号授权码数量不足，请联系厂家添加";
inline constexpr std::string_view kNoFgAccountKey = "NoFGAccount",
                                  kNoFgAccount = "未申请授权码：设置项FGAccount（config.ini的[Config]）为空，请填写授权账号后重新测试";
inline constexpr std::string_view kNotReportedKey = "NotReported", kNotReported = "设备未上报";
inline constexpr std::string_view kNotAppliedKey = "AuthCodeNotApplied", kNotApplied = "未申请授权码";
inline constexpr std::string_view kReportKeptKey = "ReportKept", kReportKept = "，已保留待重发";
inline constexpr std::string_view kNoDealerKey = "NoDealerAccount", kNoDealer = "未登录经销商账号，请先登录";
inline constexpr std::string_view kDealerPasswordUnreadableKey = "DealerPasswordUnreadable",
                                  kDealerPasswordUnreadable = "记住的经销商密码在本机无法读取，请重新登录";
inline constexpr std::string_view kDealerLoginFailedKey = "DealerLoginFailed", kDealerLoginFailed = "经销商登录失败";
inline constexpr std::string_view kDealerLoginLostKey = "DealerLoginLost", kDealerLoginLost = "经销商登录已失效，请重新登录";
}  // namespace report_text

}  // namespace velmora
