// A camera without a cloud ID gets one from the authorisation code factory-sim issues, is bound
// and reported; factory-sim's tables show what the station sent. Real SDK library, real camsim,
// real factory-sim, the requests on a worker thread; the run's clock is virtual and moved on
// while the peers answer in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "camsim_fixture.h"
#include "server/cloud_id_pool.h"
#include "server/dealer_login.h"
#include "run/device_reporter.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "server/factory_service.h"
#include "factory_sim_process.h"
#include "app/ini_settings.h"
#include "device/named_lock.h"
#include "device/net_sdk.h"
#include "support/recording_host.h"
#include "report_fakes.h"
#include "device/request_texts.h"

namespace velmora {
namespace {

using testing::Line;

// The camera starts without a cloud ID, and cloud_id_delay_ms holds the ID back after the
// authorisation code is set, so the first test has to pass through the wait. The serial and uuid
// come back in factory-sim's tables, NVS-IPCAM-T31 is reported as "T31", and device_report is the
// capability StationWithCamera waits for.
constexpr const char* kProfile =
    "serial = VMRPT0001\n"
    "device_type = NVS-IPCAM-T31\n"
    "uuid = uuid-vmrpt-0001\n"
    "password = 907382\n"
    "capabilities = ptz_control,storage_support,device_report\n"
    "authcode_rule = strict\n"
    "cloud_id_delay_ms = 300\n";

// Stands in for the operator during the fixture's login. That login starts from an empty dealer
// state, so a question would be unexpected and gets "no"; messages are dropped because the
// returned LoginOutcome is what gets checked.
class NoQuestions final : public LoginView {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&, const std::string&) override {}
};

// The station: device access on the virtual clock, the run context with a real worker thread,
// and the reporter. Timer 10017 is answered here as the sequencer's cloud-ID wait does, so the
// step can be driven through phase 0 without the sequencer.
struct Station {
    testing::RecordingContext run;  // lines, records, phases, finishes, dealer, config
    NetSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    testing::RecordingHost host;
    testing::ScriptedNet net;
    Discovery disc{sdk, run.clock, table, list, accounts, host, run.view, net};
    EventRelay relay{run.clock, [this] { return run.state.currentDevice; }};
    std::unique_ptr<BackgroundRunner> worker = MakeThreadRunner(run.clock);
    FactoryEndpoint endpoint;
    std::unique_ptr<FactoryService> service;
    std::unique_ptr<CloudIdPool> pool;
    std::unique_ptr<DeviceReporter> reporter;
    struct Context;  // RunContext over `run` with `worker` as its runner
    std::unique_ptr<RunContext> ctx;
    // The account config.ini remembers, and the reports kept because they were not made.
    RememberedAccount remembered;
    std::vector<PendingReport> kept;

    Station(const testing::Camsim& sim, const std::string& base_url, long total_timeout_ms = 20000);
    // The order matters. Reporter and pool go first, then the worker is waited for while service
    // and endpoint still exist, since members are destroyed only after this body. The SDK
    // callbacks are cleared before Cleanup and before the relay they lead to is gone.
    ~Station() {
        reporter.reset();
        pool.reset();
        worker.reset();  // waits for a running request
        disc.StopSearch();
        table.ClearDevices();
        sdk.SetStatusEventCallBack(nullptr, nullptr);
        sdk.SetAUXResponseCallBack(nullptr, nullptr);
        sdk.SetFactoryCallBack(nullptr, nullptr);
        sdk.Cleanup();
    }

    // Couples the two clocks: each turn moves the virtual clock by 50 ms and then sleeps at least
    // 20 ms of real time for the peers. The limit is real time, so 20000 ms allows at most about
    // 1000 turns, or 50 s of virtual time. The condition is tested after the clock has moved, so
    // timers that have just fired count.
    bool RunUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            run.clock.advance(50);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void CloudIdWait() {
        auto device = run.state.currentDevice;
        if (!device) return;
        if (!device->cloudId.empty()) {
            run.clock.kill(TimerId(Timer::CloudIdWait));
            if (run.state.waitPurpose == kWaitPhase0OrReport) run.PhaseDone(Phase::CloudId);
            if (run.config.enableP2p && run.config.enableAutoLicense) reporter->SubmitAuthorisationResult();
            return;
        }
        if (--run.state.cloudIdCountdown < 0) {
            run.clock.kill(TimerId(Timer::CloudIdWait));
            run.FailCheck("云ID", "长时间未获取到P2PID，请检查设备");
            run.PhaseDone(Phase::CloudId);
        }
    }

    std::string LastLineText() const { return run.lines.empty() ? "" : run.lines.back().text; }
};

struct Station::Context final : public RunContext {
    Station& s;
    explicit Context(Station& st) : s(st) {}
    RunState& State() override { return s.run.State(); }
    const TestConfigModel& Config() override { return s.run.Config(); }
    DealerState& Dealer() override { return s.run.Dealer(); }
    CameraSdk& Sdk() override { return s.sdk; }
    Scheduler& Clock() override { return s.run.clock; }
    BackgroundRunner& Background() override { return *s.worker; }
    CTestLog& TestLog() override { return s.run.TestLog(); }
    StationView& View() override { return s.run.View(); }
    bool AutoVideo() const override { return false; }
    bool NoLoginNoPrint() const override { return false; }
    void AddTestInfo(const std::string& t, const std::string& x, InfoKind k) override { s.run.AddTestInfo(t, x, k); }
    void FailCheck(const std::string& t, const std::string& x) override { s.run.FailCheck(t, x); }
    void StartTimer(Timer timer, int ms) override { s.run.StartTimer(timer, ms); }
    void KillTimer(Timer timer) override { s.run.KillTimer(timer); }
    void PhaseDone(Phase done) override { s.run.PhaseDone(done); }
};

Station::Station(const testing::Camsim& sim, const std::string& base_url, long total_timeout_ms) {
    testing::InitSdkFor(sim);
    relay.Register(sdk);
    net.localIp = "127.0.0.1";
    endpoint.baseUrl = base_url;
    endpoint.clientId = testing::kSimClientId;
    endpoint.clientSecret = testing::kSimClientSecret;
    endpoint.totalTimeoutMs = total_timeout_ms;
    endpoint.diagnostics = nullptr;
    service = MakeFactoryService(endpoint);
    ctx = std::make_unique<Context>(*this);
    pool = std::make_unique<CloudIdPool>(*service, *worker);
    ReporterHost h;
    h.stationMac = [] { return std::string("02-00-00-00-00-01"); };
    h.fgAccount = [] { return std::string("fg"); };
    h.rememberedAccount = [this] { return remembered; };
    h.keepPendingReport = [this](const PendingReport& r) {
        kept.push_back(r);
        return true;
    };
    reporter = std::make_unique<DeviceReporter>(*ctx, *service, *pool, h);
    run.clock.setTimerHandler([this](int id) {
        if (id >= 10000 && id <= 10002) disc.OnTimer(id);
        else if (id == TimerId(Timer::CloudIdWait)) CloudIdWait();
        else reporter->OnTimer(id);
    });
    // The sequencer's part of the login and the capability set.
    relay.SetStatusHandler(status_event::kLoginAccepted, [](CDeviceBase& d, const StatusEvent& e) {
        if (e.handle == d.handle && d.loggedIn == 0) d.loggedIn = 1;
    });
    relay.SetAuxHandler(request::kCapabilities,
                        [](CDeviceBase& d, int, std::string_view text) { d.SetCapabilities(text); });
    for (int code : {request::kDealerBinding, request::kBindingFollowUp})
        relay.SetAuxHandler(code, [this](CDeviceBase&, int c, std::string_view text) { reporter->OnAnswer(c, text); });
}

// Each test gets its own factory-sim database and its own simulated camera, so table sizes and
// column values can be compared exactly. A failed ASSERT in SetUp keeps the test body from
// running.
class ReportOnPeers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::FreshTestDir(std::string("report-") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        factory_ = std::make_unique<testing::FactorySimProcess>(dir_ + "/factory.db");
        ASSERT_TRUE(factory_->Start({"--dealer", "account=line1,password=pw line,quota=5"}));
        camsim_ = std::make_unique<testing::Camsim>(std::vector<std::string>{"--fleet", "1"}, kProfile);
        ASSERT_TRUE(camsim_->ready());
    }

    // Logs the dealer in, finds the camera and logs it in as the current device of a run.
    std::unique_ptr<Station> StationWithCamera(long total_timeout_ms = 20000) {
        // This method returns a value, so it can use only EXPECT and not ASSERT. After a failure
        // it still hands back a station, possibly without a current device.
        auto st = std::make_unique<Station>(*camsim_, factory_->BaseUrl(), total_timeout_ms);
        CIniSettings ini(dir_ + "/config.ini");
        // Name and link only fill the places LoginContext requires; these tests do not look at
        // them after the login.
        std::string name, link;
        LoginContext login{st->endpoint, st->run.dealer, name, link, ini};
        NoQuestions view;
        EXPECT_EQ(SubmitDealerLogin(login, view, "line1", "pw line"), LoginOutcome::LoggedIn);
        st->disc.StartSearch();
        EXPECT_TRUE(st->RunUntil([&] { return st->list.rowCount() >= 1; }));
        // Without a row there is no device to take from the table, so the station is returned as
        // it is.
        if (st->list.rowCount() < 1) return st;
        auto device = st->table.At(0);
        // A return of 0 means only that the login was started. Acceptance arrives later as a
        // status event, which sets loggedIn in the handler registered by the constructor.
        EXPECT_EQ(device->Login(), 0);
        st->run.state.currentDevice = device;
        // Two separate answers are awaited: the accepted login and the capability set. Reporting
        // before the second would run with device_report still unset.
        EXPECT_TRUE(st->RunUntil([&] { return device->loggedIn == 1 && device->caps.device_report; }));
        return st;
    }

    std::string dir_;
    // The station is a local of the test body and is therefore destroyed before these two, so its
    // worker can finish a running request while the servers are still up.
    std::unique_ptr<testing::FactorySimProcess> factory_;
    std::unique_ptr<testing::Camsim> camsim_;
};

TEST_F(ReportOnPeers, CameraGetsItsCloudIdIsReportedAndReportedAgainAsRepeat) {
    auto st = StationWithCamera();
    auto device = st->run.state.currentDevice;
    ASSERT_TRUE(device);
    ASSERT_EQ(device->cloudId, "");
    st->pool->Refresh(st->run.dealer);
    ASSERT_TRUE(st->RunUntil([&] { return st->pool->figures().has_value(); }));
    EXPECT_EQ(*st->pool->figures(), (CloudIdFigures{5, 0, 5}));

    // Phase 0: apply, configure the camera, wait for the ID, submit the result.
    st->run.config.enableP2p = st->run.config.enableAutoLicense = 1;
    st->reporter->AuthoriseCurrentDevice();
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.phases.empty(); }));
    EXPECT_EQ(st->run.phases, std::vector<Phase>{Phase::CloudId});
    EXPECT_EQ(st->run.state.failCount, 0);
    ASSERT_GE(st->run.lines.size(), 3u);
    EXPECT_EQ(st->run.lines[0].text, "申请授权码");
    EXPECT_EQ(st->run.lines[1].text, "配置设备授权码");
    EXPECT_EQ(st->run.lines[2].text, "授权成功,请等待设备拉取ID");
    ASSERT_FALSE(device->cloudId.empty());
    EXPECT_EQ(camsim_->get(device->serial, "cloud_id"), device->cloudId);

    const Json::Value codes = factory_->Table("auth_codes");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0][0].asString(), "VMRPT0001");
    EXPECT_EQ(codes[0][1].asString(), "uuid-vmrpt-0001");
    EXPECT_EQ(codes[0][3].asString(), device->cloudId);
    ASSERT_TRUE(st->RunUntil([&] { return factory_->Table("auth_results").size() == 1u; }));
    const Json::Value results = factory_->Table("auth_results");
    EXPECT_EQ(results[0][1].asString(), "VMRPT0001");
    EXPECT_EQ(results[0][4].asString(), device->cloudId);
    // The pool figures drop by one.
    ASSERT_TRUE(st->RunUntil([&] { return st->pool->figures()->used == 1; }));
    EXPECT_EQ(*st->pool->figures(), (CloudIdFigures{4, 1, 5}));

    // Finishing stage 0: binding through 1059/1060, then the report.
    st->run.lines.clear();
    st->reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.finishes, std::vector<Phase>{Phase::Report});
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_EQ(st->run.Results(), std::vector<std::string>{"成功[000000000]"});
    EXPECT_EQ(camsim_->get(device->serial, "dealer_parter"), st->run.dealer.openId);
    const Json::Value devices = factory_->Table("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0][0].asString(), "VMRPT0001");
    EXPECT_EQ(devices[0][2].asString(), device->cloudId);
    EXPECT_EQ(devices[0][3].asString(), "uuid-vmrpt-0001");
    EXPECT_EQ(devices[0][6].asString(), "T31");

    // The same camera again: accepted as already reported.
    st->run.lines.clear();
    st->run.finishes.clear();
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}}));
    EXPECT_EQ(factory_->Table("devices")[0][7].asString(), "2");
    EXPECT_EQ(st->run.state.failCount, 0);
}

TEST_F(ReportOnPeers, EachServerFaultGivesItsLineAndTheRunGoesOn) {
    // A camera that already has its cloud ID; the report is all that runs.
    ASSERT_EQ(camsim_->control("set VMRPT0001 cloud_id VLM955550001"), "OK");
    auto st = StationWithCamera(/*total_timeout_ms=*/1500);
    ASSERT_TRUE(st->RunUntil([&] { return st->run.state.currentDevice->cloudId == "VLM955550001"; }));
    struct Case {
        const char* mode;
        std::string line;
        std::string record;  // the device's line of the day's log is rewritten each time
    };
    const std::vector<Case> cases = {
        {"refuse", "失败[设备不允许上报]", "失败[20001]"},
        {"error500", "失败[服务器内部错误]", "失败[100000500]"},
        {"garbage", "失败[]", "失败[0]"},
        {"close", "失败网络异常", "失败[000000004]"},
        {"delay", "失败网络异常", "失败[000000004]"},  // 3 s answer against a 1.5 s time-out
    };
    int fails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(factory_->SetFault(c.mode, 1, 3000));
        st->run.lines.clear();
        st->run.finishes.clear();
        st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
        ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
        EXPECT_EQ(st->run.finishes, std::vector<Phase>{Phase::Report});
        EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", c.line, InfoKind::Fail}}));
        EXPECT_EQ(st->run.state.failCount, ++fails);
        EXPECT_EQ(st->run.Results(), std::vector<std::string>{c.record});
    }
    EXPECT_TRUE(factory_->Table("devices").empty());

    // An expired token is renewed silently and the report goes through once.
    ASSERT_TRUE(factory_->AdvanceClock(8000));
    const std::string before = st->run.dealer.accessToken;
    st->run.lines.clear();
    st->run.finishes.clear();
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    st->RunUntil([] { return false; }, 300);
    EXPECT_EQ(st->run.finishes, std::vector<Phase>{Phase::Report});
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_NE(st->run.dealer.accessToken, before);
    EXPECT_EQ(st->run.state.failCount, fails);
}

// The server was down when the station started: not logged in. Each report tries the remembered
// login again; while the server is down the camera fails with the reason and its report is
// kept, and once the server is back the next report logs in and goes through.
TEST_F(ReportOnPeers, ServerDownAtStartThenUpTheRememberedLoginReports) {
    ASSERT_EQ(camsim_->control("set VMRPT0001 cloud_id VLM955550005"), "OK");
    const int port = testing::UnusedLoopbackPort();
    factory_->Stop();
    auto st = std::make_unique<Station>(*camsim_, "http://127.0.0.1:" + std::to_string(port));
    st->remembered = {"line1", "pw line", false};
    st->disc.StartSearch();
    ASSERT_TRUE(st->RunUntil([&] { return st->list.rowCount() >= 1; }));
    auto device = st->table.At(0);
    ASSERT_EQ(device->Login(), 0);
    st->run.state.currentDevice = device;
    ASSERT_TRUE(st->RunUntil([&] { return device->loggedIn == 1 && device->cloudId == "VLM955550005"; }));
    ASSERT_FALSE(st->run.dealer.LoggedIn());

    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "失败设备未上报(网络异常)，已保留待重发", InfoKind::Fail}}));
    EXPECT_EQ(st->run.state.failCount, 1);
    EXPECT_EQ(st->run.Results(), std::vector<std::string>{"失败[000000004]"});
    ASSERT_EQ(st->kept.size(), 1u);
    EXPECT_EQ(st->kept[0].serial, "VMRPT0001");
    EXPECT_EQ(st->kept[0].cloudId, "VLM955550005");

    // The server comes back on its address.
    ASSERT_TRUE(factory_->Start({"--port", std::to_string(port), "--dealer", "account=line1,password=pw line,quota=5"}));
    st->run.lines.clear();
    st->run.finishes.clear();
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_TRUE(st->run.dealer.LoggedIn());
    EXPECT_EQ(st->run.state.failCount, 1);
    EXPECT_EQ(st->run.Results(), std::vector<std::string>{"成功[000000000]"});
    ASSERT_EQ(factory_->Table("devices").size(), 1u);
    EXPECT_EQ(factory_->Table("devices")[0][0].asString(), "VMRPT0001");
}

// The connection is cut after the server stored the report: the station sees a network failure.
// The camera tested again is answered "already reported": it is that report, so the test log
// records the camera as reported, not as a repeat.
TEST_F(ReportOnPeers, AnswerCutAfterTheServerStoredItThenTheRetestIsRecordedAsReported) {
    ASSERT_EQ(camsim_->control("set VMRPT0001 cloud_id VLM955550006"), "OK");
    auto st = StationWithCamera();
    ASSERT_TRUE(st->RunUntil([&] { return st->run.state.currentDevice->cloudId == "VLM955550006"; }));
    ASSERT_TRUE(factory_->SetFault("cut", 1));
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "失败网络异常", InfoKind::Fail}}));
    EXPECT_EQ(st->run.Results(), std::vector<std::string>{"失败[000000004]"});
    ASSERT_EQ(factory_->Table("devices").size(), 1u);  // the server has it
    ASSERT_EQ(st->kept.size(), 1u);
    EXPECT_EQ(st->kept[0].result, "失败[000000004]");

    st->run.lines.clear();
    st->run.finishes.clear();
    st->run.state.failCount = 0;
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(factory_->Table("devices")[0][7].asString(), "2");  // the server answered "already reported"
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_EQ(st->run.Results(), std::vector<std::string>{"成功[000000000]"});
    EXPECT_EQ(st->run.state.failCount, 0);
}

TEST_F(ReportOnPeers, CameraThatRefusesTheBindingIsStillReported) {
    ASSERT_EQ(camsim_->control("set VMRPT0001 cloud_id VLM955550002"), "OK");
    ASSERT_EQ(camsim_->control("fault VMRPT0001 refuse_binding on"), "OK");
    auto st = StationWithCamera();
    ASSERT_TRUE(st->RunUntil([&] { return st->run.state.currentDevice->cloudId == "VLM955550002"; }));
    st->reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.finishes.empty(); }));
    EXPECT_EQ(st->run.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    // The refusal took effect, since nothing was stored in the camera, yet the operator saw only
    // the success line of the report.
    EXPECT_EQ(camsim_->get("VMRPT0001", "dealer_parter"), "");
}

TEST_F(ReportOnPeers, ReleaseWhileTheServerIsSlowDropsTheAnswer) {
    ASSERT_EQ(camsim_->control("set VMRPT0001 cloud_id VLM955550003"), "OK");
    auto st = StationWithCamera();
    ASSERT_TRUE(st->RunUntil([&] { return st->run.state.currentDevice->cloudId == "VLM955550003"; }));
    // The 1500 ms delay stays well under the default 20000 ms time-out, so the request itself
    // succeeds and what is tested is the handling of a late answer, not of a failed one.
    ASSERT_TRUE(factory_->SetFault("delay", 1, 1500));
    st->reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    st->run.clock.advance(100);
    // Releasing comes while the request is still out: the 100 ms above are virtual and take almost
    // no real time.
    st->run.Release();
    // The server records the device; the station shows nothing of the late answer.
    ASSERT_TRUE(st->RunUntil([&] { return factory_->Table("devices").size() == 1u; }));
    st->RunUntil([] { return false; }, 1000);
    EXPECT_TRUE(st->run.lines.empty());
    EXPECT_TRUE(st->run.finishes.empty());
    EXPECT_TRUE(st->run.Results().empty());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReportOnPeers, ExhaustedQuotaIsAFailedCheckAndPhase1Follows) {
    auto st = StationWithCamera();
    ASSERT_TRUE(st->run.state.currentDevice);
    ASSERT_FALSE(factory_->Admin("POST", "/admin/dealer", R"({"account":"line1","password":"pw line","quota":0})").isNull());
    st->run.config.enableP2p = st->run.config.enableAutoLicense = 1;
    st->reporter->AuthoriseCurrentDevice();
    ASSERT_TRUE(st->RunUntil([&] { return !st->run.phases.empty(); }));
    EXPECT_EQ(st->run.phases, std::vector<Phase>{Phase::CloudId});
    EXPECT_EQ(st->run.lines.back(), (Line{"云ID", "该帐号授权码数量不足，请联系厂家添加", InfoKind::Fail}));
    EXPECT_EQ(st->run.state.failCount, 1);
    EXPECT_TRUE(factory_->Table("auth_codes").empty());
    EXPECT_EQ(camsim_->get("VMRPT0001", "p2p_authcode"), "");
    EXPECT_EQ(st->run.state.currentDevice->cloudId, "");
}

}  // namespace
}  // namespace velmora
