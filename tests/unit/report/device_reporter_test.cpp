// The report to the factory server and the cloud-ID authorisation, against a recording run
// context under the virtual clock (requests on the inline runner: their answers still arrive
// as posted events) and a scripted factory server.
#include "run/device_reporter.h"

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/cloud_id_pool.h"
#include "server/factory_answer.h"
#include "report_fakes.h"

namespace velmora::testing {
namespace {

// The two accepted answers differ in bind alone. With bind true the camera is recorded as
// 成功[000000000]; with bind false as 重复[000000003], unless its earlier record shows a lost answer.
// Both are passes and leave failCount at 0.
const std::string kBound = R"({"success":true,"data":{"bind":true}})";
const std::string kKnown = R"({"success":true,"data":{"bind":false}})";
// These two refusals, 100000004 and 100000005, make the reporter renew the dealer's token and send
// the same report once more. A refusal such as 20001 ends the report with a fail line instead.
const std::string kExpired = R"({"success":false,"code":100000004,"message":"令牌已过期"})";
const std::string kUnknownToken = R"({"success":false,"code":100000005,"message":"令牌无效"})";

// Many tests loop over cases and build a fresh context, factory, pool and reporter for each, but
// they still pass this fixture's host. Its callbacks write to pending, reported and loggedInApps
// here, so a looping test that checks one of these lists has to clear it per case.
class ReporterTest : public ::testing::Test {
protected:
    ReporterTest() : pool(factory, ctx.Background()) {
        host.stationMac = [] { return std::string("AA-BB-CC-DD-EE-FF"); };
        // The callbacks read fg and remembered at the moment they are called, so a test may change
        // either one after the reporter has been built and the next request sees the new value.
        host.fgAccount = [this] { return fg; };
        host.now = [] { return std::time_t(1765792800); };  // 2025-12-15 local-ish
        host.rememberedAccount = [this] { return remembered; };
        host.loggedIn = [this](const LoginAnswer& a) { loggedInApps.push_back(a.appName); };
        host.keepPendingReport = [this](const PendingReport& r) {
            pending.push_back(r);
            return true;
        };
        host.reportDone = [this](const std::string& serial) { reported.push_back(serial); };
        host.askDealerLogin = [this](std::function<void(bool)> done) {
            ++loginDialogs;
            if (loginAnswer) {
                ctx.LogIn();
                ctx.dealer.accessToken = "token-new";
            }
            done(loginAnswer);
        };
        reporter = std::make_unique<DeviceReporter>(ctx, factory, pool, host);
        // Timer expiries of the virtual clock reach the reporter through OnTimer, which is how the
        // binding time-out test gets its report. The handler calls through the reporter pointer,
        // so a test that resets the reporter must not let a timer fire afterwards.
        ctx.clock.setTimerHandler([this](int id) {
            ctx.timersFired.push_back(id);
            reporter->OnTimer(id);
        });
        // Each test starts with a dealer logged in, whose token is token-1. Tests of the
        // remembered login replace ctx.dealer with an empty DealerState, or use a fresh context on
        // which LogIn is not called.
        ctx.LogIn();
    }

    // Lets posted answers arrive.
    void Settle() {
        // One answer can lead to another request: a refused token posts a renewal, and the renewal
        // a second report. The loop therefore goes on until a pass finds nothing posted; a single
        // pass could leave later answers in the queue.
        while (ctx.clock.runPosted() > 0) {
        }
    }

    std::vector<std::string> LineTexts() const {
        std::vector<std::string> t;
        for (auto& l : ctx.lines) t.push_back(l.text);
        return t;
    }

    // The order of these members matters. The pool is built from factory and ctx, so both must be
    // declared above it, since members are initialised in declaration order. The reporter comes
    // last and so is destroyed first, while the context, factory and pool it was given still
    // exist.
    RecordingContext ctx;
    ScriptedFactory factory;
    CloudIdPool pool;
    ReporterHost host;
    std::string fg = "fg-account";
    bool loginAnswer = false;
    int loginDialogs = 0;
    RememberedAccount remembered;
    std::vector<std::string> loggedInApps;
    std::vector<PendingReport> pending;
    std::vector<std::string> reported;
    std::unique_ptr<DeviceReporter> reporter;
};

// ---- Report answers ----------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    FactoryReply reply;
    Line line;
    // The expected result text in the test log. A refusal keeps the server's own code as it came,
    // as in 失败[20001], while outcomes without such a code use nine digits, as in 失败[000000004]
    // when the server is down.
    std::string record;
    int failCount;
};

// A refusal is shown by its message but logged by its code: code 20001 with 设备不存在 gives the line
// 失败[设备不存在] and the record 失败[20001]. A body that is not JSON has neither, hence 失败[] and 失败[0].
// Success without data counts as not newly bound, so it is a pass recorded as a repeat.
TEST_F(ReporterTest, EachServerAnswerGivesItsLineRecordAndCount) {
    const std::vector<AnswerCase> cases = {
        {"newly bound", ScriptedFactory::Json(kBound), {"上传系统", "成功", InfoKind::Pass}, "成功[000000000]", 0},
        {"reported before", ScriptedFactory::Json(kKnown),
         {"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}, "重复[000000003]", 0},
        {"server down", ScriptedFactory::Down(), {"上传系统", "失败网络异常", InfoKind::Fail}, "失败[000000004]", 1},
        {"refused", ScriptedFactory::Json(R"({"success":false,"code":20001,"message":"设备不存在"})"),
         {"上传系统", "失败[设备不存在]", InfoKind::Fail}, "失败[20001]", 1},
        {"HTTP 500 envelope", ScriptedFactory::Json(R"({"success":false,"code":500,"message":"服务器内部错误"})"),
         {"上传系统", "失败[服务器内部错误]", InfoKind::Fail}, "失败[500]", 1},
        {"not JSON", ScriptedFactory::Json("<html>\x01 garbage"), {"上传系统", "失败[]", InfoKind::Fail}, "失败[0]", 1},
        {"success without data", ScriptedFactory::Json(R"({"success":true})"),
         {"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}, "重复[000000003]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        fresh.AddDevice();
        // The reply has to be queued before the report is started, because the inline runner asks
        // the server during the call itself. Just the delivery of the answer is put off until
        // runPosted.
        server.reports.push_back(c.reply);

        r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        // The answer is an event of its own: nothing is shown before it is delivered.
        EXPECT_TRUE(fresh.lines.empty());
        EXPECT_TRUE(fresh.finishes.empty());
        while (fresh.clock.runPosted() > 0) {
        }
        ASSERT_EQ(fresh.lines.size(), 1u);
        EXPECT_EQ(fresh.lines[0], c.line);
        EXPECT_EQ(fresh.Results(), std::vector<std::string>{c.record});
        EXPECT_EQ(fresh.state.failCount, c.failCount);
        // An automatic report finishes its stage exactly once whether it passed or failed. Losing
        // this entry would leave the stage open, and a second one would start the next stage
        // twice.
        EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
    }
}

TEST_F(ReporterTest, RequestCarriesTheDeviceValuesAndTheRecordItsFields) {
    auto d = ctx.AddDevice("VLM912345678");
    // Device type 2 with the 4G capability needs a SIM number before a report may go out, so this
    // request is made only because ICCID is filled in below. The changes go to the device object
    // the context already holds as current.
    ctx.config.devType = 2;
    d->caps.mobile_net = 1;
    d->mobileStatus.ICCID = "89860311111111111111";
    d->mobileStatus.IccidList = "89860311111111111111,89860322222222222222";
    factory.reports.push_back(ScriptedFactory::Json(kBound));
    reporter->ReportCurrentDevice(DeviceReporter::kOperator);
    Settle();
    ASSERT_EQ(factory.calls.size(), 1u);
    const ReportRequest& r = factory.calls[0].report;
    EXPECT_EQ(r.id, "VLM912345678");
    EXPECT_EQ(r.sn, "SN0001");
    EXPECT_EQ(r.uuid, "uuid-0001");
    EXPECT_EQ(r.oemModel, "X1");
    EXPECT_EQ(r.iccid, d->mobileStatus.IccidList);  // the list of a dual-SIM camera
    EXPECT_EQ(factory.calls[0].token, "token-1");
    // The request and the record take different SIM values: the request carries the whole
    // IccidList, the record just ICCID. The record columns checked here run serial, MAC, cloud ID,
    // SIM number, model; the cloud ID directly follows the MAC although WriteTestRecord takes the
    // uuid between them.
    auto records = ctx.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "SN0001");
    EXPECT_EQ(records[0][1], "001122334455");
    EXPECT_EQ(records[0][2], "VLM912345678");
    EXPECT_EQ(records[0][3], "89860311111111111111");  // the first SIM number
    EXPECT_EQ(records[0][4], "X1");
    // Mode 0 (the operator's button) never finishes a stage.
    EXPECT_TRUE(ctx.finishes.empty());
}

// A camera's values reach the server only in their form: a cloud ID, SIM number or MAC out of
// form is a counted fail line naming the value (shown inert), and nothing is sent or logged.
TEST_F(ReporterTest, ValuesOutOfFormAreNeitherReportedNorLogged) {
    // Each case spoils one value of an otherwise good camera. The SIM number holds a real escape
    // byte, and the expected line holds the four characters \x1b instead, so the value can be read
    // in the line without acting as a control sequence.
    struct Case {
        const char* name;
        std::function<void(CDeviceBase&)> change;
        std::string line;
    };
    const Case cases[] = {
        {"cloud ID", [](CDeviceBase& d) { d.cloudId = "../../x;rm -rf"; }, "失败云ID格式不符: \"../../x;rm -rf\""},
        {"SIM number", [](CDeviceBase& d) { d.mobileStatus.ICCID = "8986\x1b[2J"; }, "失败SIM卡号格式不符: \"8986\\x1b[2J\""},
        {"MAC", [](CDeviceBase& d) { d.mac = "00:11:22"; }, "失败MAC地址格式不符: \"00:11:22\""},
    };
    // This loop reuses the fixture's context, so lines, failCount and finishes are reset by hand.
    // The factory's calls and the records are left alone on purpose of the checks: they must be
    // empty after every case, so a value let through by an earlier case would still show in a
    // later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.lines.clear();
        ctx.state.failCount = 0;
        ctx.finishes.clear();
        auto d = ctx.AddDevice();
        c.change(*d);
        reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
        Settle();
        EXPECT_TRUE(factory.calls.empty());
        EXPECT_TRUE(ctx.Records().empty());
        ASSERT_EQ(ctx.lines.size(), 1u);
        EXPECT_EQ(ctx.lines[0].text, c.line);
        EXPECT_EQ(ctx.lines[0].kind, InfoKind::Fail);
        EXPECT_EQ(ctx.state.failCount, 1);
        EXPECT_EQ(ctx.finishes, std::vector<Phase>{Phase::Report});
    }
}

TEST_F(ReporterTest, NoDeviceSendsNothing) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ctx.finishes.clear();
        ctx.state.currentDevice.reset();
        reporter->ReportCurrentDevice(mode);
        reporter->BindAndReportCurrentDevice(mode);
        Settle();
        EXPECT_EQ(factory.calls.size(), 0u);
        EXPECT_TRUE(ctx.lines.empty());
        // Both entry points are called in each round, so mode 1, the automatic run, yields two
        // Report entries, one from each call. The stage has to end even without a camera. Mode 0
        // comes from the operator and ends no stage.
        EXPECT_EQ(ctx.finishes, mode == 1 ? (std::vector<Phase>{Phase::Report, Phase::Report}) : (std::vector<Phase>{}));
    }
}

// A station that never had a dealer account works without the server (no-login mode): the
// report is left out without a word and nothing is kept, as before.
TEST_F(ReporterTest, WithoutAnyRememberedAccountTheReportIsLeftOutAsInNoLoginMode) {
    // Also a camera without its cloud ID yet: with no server there is nothing to wait for.
    for (const auto& [binding, cloud_id] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
        SCOPED_TRACE(std::to_string(binding) + " cloud ID " + std::to_string(cloud_id));
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        pending.clear();
        // No-login mode is the combination of an empty remembered account and a dealer that is not
        // logged in. An account whose password cannot be read is a different case: it gives a
        // counted fail line and a kept report, as the next test shows.
        remembered = {};
        DeviceReporter r(fresh, server, p, host);
        auto device = fresh.AddDevice();
        device->caps.device_report = binding;
        // With a dealer logged in, an empty cloud ID starts the one-second wait timer. Here the
        // missing account has to be noticed before the cloud ID is looked at, or the stage would
        // stay open waiting for an ID instead of finishing at once.
        if (!cloud_id) device->cloudId.clear();
        if (binding)
            r.BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
        else
            r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        while (fresh.clock.runPosted() > 0) {
        }
        EXPECT_TRUE(server.calls.empty());
        EXPECT_TRUE(fresh.lines.empty());
        EXPECT_TRUE(fresh.Results().empty());
        EXPECT_TRUE(pending.empty());
        EXPECT_EQ(fresh.state.failCount, 0);
        EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
    }
}

// A station that is not logged in (the server was down at its start, the dealer's password
// changed) tries the remembered account before the report. When that fails the camera is not
// passed silently: a counted line says why, the test log keeps the outcome and the report is
// kept to be sent later.
TEST_F(ReporterTest, NotLoggedInTriesTheRememberedLoginAndSaysWhyWhenItCannot) {
    const std::string kWrongPassword = R"({"success":false,"code":100000003,"message":"账号或密码错误"})";
    const std::string kWelcome =
        R"({"success":true,"data":{"accessToken":"token-9","openId":"open-9","extData":{"advanced":true,)"
        R"("appLink":{"appLink":"https://d.example/app","appName":"DealerApp"}}}})";
    struct Case {
        const char* name;
        RememberedAccount remembered;
        // The scripted login answers, whose number is also the expected number of login requests.
        // It is empty for the unreadable password: there is nothing to send, so the server must
        // not be asked at all.
        std::vector<FactoryReply> logins;
        std::string line;    // empty: reported
        std::string record;  // the test-log record; empty: none
    };
    const std::vector<Case> cases = {
        {"remembered password unreadable here", {"dealer1", "", true}, {},
         "失败设备未上报(记住的经销商密码在本机无法读取，请重新登录)，已保留待重发", ""},
        {"server still down", {"dealer1", "pw-secret", false}, {ScriptedFactory::Down()},
         "失败设备未上报(网络异常)，已保留待重发", "失败[000000004]"},
        {"password changed", {"dealer1", "pw-old", false}, {ScriptedFactory::Json(kWrongPassword)},
         "失败设备未上报(经销商登录失败[账号或密码错误])，已保留待重发", "失败[100000003]"},
        {"server back", {"dealer1", "pw-secret", false}, {ScriptedFactory::Json(kWelcome)}, "", "成功[000000000]"},
    };
    for (bool binding : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binding ? " (with the binding)" : ""));
            RecordingContext fresh;
            ScriptedFactory server;
            CloudIdPool p(server, fresh.Background());
            pending.clear();
            reported.clear();
            loggedInApps.clear();
            remembered = c.remembered;
            DeviceReporter r(fresh, server, p, host);
            auto d = fresh.AddDevice("VLM900000042");
            d->caps.device_report = binding;
            server.logins = {c.logins.begin(), c.logins.end()};
            // A good report answer is queued in the failing cases too. If the reporter sent a
            // report without a login, it would be accepted and show up as a pass and a report
            // count of 1, where the failing cases expect 0.
            server.reports.push_back(ScriptedFactory::Json(kBound));
            if (binding)
                r.BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
            else
                r.ReportCurrentDevice(DeviceReporter::kAutomatic);
            while (fresh.clock.runPosted() > 0) {
            }
            if (binding && c.line.empty()) {
                // Logged in first: the binding names the dealer the login brought.
                auto sent = fresh.sdk.callsNamed("SystemControl");
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_NE(sent[0].text.find("parter=\"open-9\""), std::string::npos);
                // The binding takes two steps: the answer to 1059 makes the reporter send 1060,
                // and the answer to 1060 sends the report to the server. That report's answer is
                // posted in turn, which is why the queue is run a second time.
                r.OnAnswer(1059, "");
                r.OnAnswer(1060, "");
                while (fresh.clock.runPosted() > 0) {
                }
            }
            EXPECT_EQ(server.Count("login"), static_cast<int>(c.logins.size()));
            if (!c.logins.empty()) {
                // The scripted factory notes a login in the fields it uses for other requests: the
                // account stands in uid and the password in sn.
                EXPECT_EQ(server.calls[0].uid, c.remembered.account);
                EXPECT_EQ(server.calls[0].sn, c.remembered.password);
            }
            EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
            // The unreadable password leaves no record, because no server answer exists whose code
            // could be logged. The two failed logins do leave one: 失败[000000004] for no network
            // and 失败[100000003] with the server's code. The kept report carries the same text as
            // its result, empty in the first case.
            EXPECT_EQ(fresh.Results(), c.record.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.record});
            if (c.line.empty()) {
                EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
                EXPECT_EQ(fresh.state.failCount, 0);
                EXPECT_EQ(server.Count("report"), 1);
                EXPECT_EQ(server.calls.back().token, "token-9");
                EXPECT_TRUE(fresh.dealer.LoggedIn());
                EXPECT_EQ(fresh.dealer.openId, "open-9");
                EXPECT_TRUE(fresh.dealer.advanced);
                EXPECT_EQ(loggedInApps, std::vector<std::string>{"DealerApp"});
                EXPECT_TRUE(pending.empty());
                EXPECT_EQ(reported, std::vector<std::string>{"SN0001"});
            } else {
                EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", c.line, InfoKind::Fail}}));
                EXPECT_EQ(fresh.state.failCount, 1);
                EXPECT_EQ(server.Count("report"), 0);
                EXPECT_FALSE(fresh.dealer.LoggedIn());
                // The kept report must hold enough to be sent later without the camera: its
                // serial, cloud ID and uuid, together with the logged result and a reason. Exactly
                // one is kept per failed report.
                ASSERT_EQ(pending.size(), 1u);
                EXPECT_EQ(pending[0].serial, "SN0001");
                EXPECT_EQ(pending[0].cloudId, "VLM900000042");
                EXPECT_EQ(pending[0].uuid, "uuid-0001");
                EXPECT_EQ(pending[0].result, c.record);
                EXPECT_FALSE(pending[0].reason.empty());
            }
        }
    }
}

TEST_F(ReporterTest, EveryReportTriesTheRememberedLoginAgainUntilTheServerIsBack) {
    remembered = {"dealer1", "pw-secret", false};
    factory.logins = {ScriptedFactory::Down(), ScriptedFactory::Down(),
                      ScriptedFactory::Json(R"({"success":true,"data":{"accessToken":"token-2","openId":"o"}})")};
    factory.reports = {ScriptedFactory::Json(kBound)};
    ctx.dealer = DealerState{};
    // The first two runs find the server down, so each adds a fail and finishes its stage; the
    // third logs in and reports. That gives login counts of 1, 2 and 3, a failCount of 2 and three
    // finished stages. The lines are cleared per run, so the last check sees the third run's line
    // alone.
    for (int run = 0; run < 3; ++run) {
        ctx.AddDevice();
        ctx.lines.clear();
        reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
        Settle();
        EXPECT_EQ(factory.Count("login"), run + 1);
    }
    EXPECT_EQ(ctx.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_EQ(ctx.state.failCount, 2);
    EXPECT_EQ(ctx.finishes.size(), 3u);
    // Logged in: the next report asks for no login.
    factory.reports.push_back(ScriptedFactory::Json(kKnown));
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    Settle();
    // The login count stays at 3 while the report count goes from 1 to 2: the token brought by the
    // third run is used again, without another remembered login.
    EXPECT_EQ(factory.Count("login"), 3);
    EXPECT_EQ(factory.Count("report"), 2);
}

// The connection was cut after the server stored the report: the camera's record says network
// failure. When the server answers a later report "already reported", it is that report: the
// camera is recorded as reported, not as a repeat.
TEST_F(ReporterTest, AlreadyReportedAfterALostAnswerIsRecordedAsReported) {
    struct Case {
        const char* name;
        // What turns a repeat into a success is the network code 000000004 in the earlier record,
        // not the word in front of it: 失败 and Failed lead to the same result. Codes 20001 and
        // 000000002 do not qualify, since in those cases no report was stored on the way to a lost
        // answer.
        std::string earlier;  // the camera's record before; empty: none
        Line line;
        std::string record;
    };
    const std::vector<Case> cases = {
        {"answer lost before", "失败[000000004]", {"上传系统", "成功", InfoKind::Pass}, "成功[000000000]"},
        {"answer lost before, English station", "Failed[000000004]", {"上传系统", "成功", InfoKind::Pass}, "成功[000000000]"},
        {"refused before", "失败[20001]", {"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}, "重复[000000003]"},
        {"no SIM before", "失败[000000002]", {"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}, "重复[000000003]"},
        {"first record of the day", "", {"上传系统", "设备已上报，请勿重复上报", InfoKind::Pass}, "重复[000000003]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        reported.clear();
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        auto d = fresh.AddDevice();
        if (!c.earlier.empty()) {
            // The earlier result is written under the camera's own serial, MAC, uuid and cloud ID,
            // so that the reporter can find it as this camera's record. It must be in the log
            // before the report starts.
            ASSERT_EQ(fresh.log.WriteTestRecord(d->serial, d->mac, d->uuid, d->cloudId, "", d->model, c.earlier), 0);
        }
        server.reports.push_back(ScriptedFactory::Json(kKnown));
        r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        while (fresh.clock.runPosted() > 0) {
        }
        EXPECT_EQ(fresh.lines, std::vector<Line>{c.line});
        // One result is expected although a record was written beforehand: the camera's new result
        // takes the place of its earlier one instead of being added beside it.
        EXPECT_EQ(fresh.Results(), std::vector<std::string>{c.record});
        EXPECT_EQ(fresh.state.failCount, 0);
        // The host is told that the report is done for a repeat as well as for a new binding,
        // since in both cases the server has the camera. Here that holds for all five cases,
        // whatever the earlier record said.
        EXPECT_EQ(reported, std::vector<std::string>{"SN0001"});
    }
}

TEST_F(ReporterTest, EmptyCloudIdStartsTheCloudIdWait) {
    ctx.AddDevice("");
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    Settle();
    EXPECT_EQ(factory.calls.size(), 0u);
    EXPECT_EQ(ctx.lines, (std::vector<Line>{{"上传系统", "设备云ID为空，等待获取ID", InfoKind::Fail}}));
    // The countdown starts at 15 and the timer 10017 ticks every 1000 ms, but the deadline lies at
    // 17 ticks, so now + 17000. The two values belong together: changing one without the other
    // would make the shown time disagree with the moment the wait gives up.
    EXPECT_EQ(ctx.state.cloudIdCountdown, 15);
    EXPECT_EQ(ctx.state.waitPurpose, kWaitReportOrPrint);
    EXPECT_EQ(ctx.started, (std::vector<std::pair<int, int>>{{10017, 1000}}));
    // The operator sees it counted down to the check that gives up: the 17th second.
    EXPECT_EQ(ctx.state.timedWait.what, TimedWaitFor::CloudId);
    EXPECT_EQ(ctx.state.timedWait.deadline, ctx.clock.now() + 17000);
    EXPECT_TRUE(ctx.finishes.empty());  // the wait finishes the stage
    // The line is of kind Fail, yet nothing is counted: the camera may still get its cloud ID
    // during the wait. Counting here would mark the run as failed even if the ID arrived in time.
    EXPECT_EQ(ctx.state.failCount, 0);
}

// The SIM-number check by device type and 4G state.
struct SimCase {
    const char* name;
    int devType;
    bool mobileNet;
    // Together these say how far the SIM query has come. Waiting makes sense just when a query is
    // pending and no answer has arrived. If the answer came without a number, or no query was
    // made, there is nothing to wait for and the report fails.
    bool queryPending, infoReceived;
    std::string iccid;
    enum { Reports, Waits, Fails } outcome;
};

// Whether a number is needed depends on the type first. Type 2 needs one even if the camera lacks
// the 4G capability, type 0 needs one if it has that capability, and type 1 needs none. So type 1
// with 4G and an empty number reports, while type 0 with the same values fails.
TEST_F(ReporterTest, SimNumberCheckByDeviceType) {
    const std::vector<SimCase> cases = {
        {"4G camera, SIM never requested", 2, true, false, false, "", SimCase::Fails},
        {"4G camera, SIM requested, no answer yet", 2, true, true, false, "", SimCase::Waits},
        {"4G camera, answer came without a number", 2, true, true, true, "", SimCase::Fails},
        {"4G camera with a number", 2, true, false, false, "89860312345678901234", SimCase::Reports},
        {"4G type without the 4G capability", 2, false, false, false, "", SimCase::Fails},
        {"ordinary camera with 4G and no number", 0, true, false, false, "", SimCase::Fails},
        {"ordinary camera without 4G", 0, false, false, false, "", SimCase::Reports},
        {"WiFi camera never checks the SIM", 1, true, true, false, "", SimCase::Reports},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        auto d = fresh.AddDevice();
        fresh.config.devType = c.devType;
        d->caps.mobile_net = c.mobileNet;
        d->mobileStatus.ICCID = c.iccid;
        fresh.state.netQueryPending = c.queryPending;
        fresh.state.netInfoReceived = c.infoReceived;
        server.reports.push_back(ScriptedFactory::Json(kBound));
        r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        while (fresh.clock.runPosted() > 0) {
        }
        switch (c.outcome) {
            case SimCase::Reports:
                ASSERT_EQ(server.Count("report"), 1);
                EXPECT_EQ(server.calls[0].report.iccid, c.iccid);
                EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
                break;
            case SimCase::Waits:
                EXPECT_EQ(server.Count("report"), 0);
                EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", "流量卡号为空，等待获取流量卡号", InfoKind::Fail}}));
                EXPECT_EQ(fresh.started, (std::vector<std::pair<int, int>>{{10019, 1000}}));
                // The SIM wait uses its own timer, 10019, and a purpose other than the one set
                // when a report finds an empty cloud ID. As there, the line is of kind Fail but
                // failCount stays 0 and the stage is left open.
                EXPECT_EQ(fresh.state.waitPurpose, kWaitPhase0OrReport);
                // The mode of the interrupted report is stored with the wait. The value 1 is the
                // automatic run, so the report made after the wait can still finish its stage.
                EXPECT_EQ(fresh.state.reportArg, 1);
                EXPECT_TRUE(fresh.finishes.empty());
                EXPECT_EQ(fresh.state.failCount, 0);
                break;
            case SimCase::Fails:
                EXPECT_EQ(server.Count("report"), 0);
                EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", "失败流量卡号为空，请获取到卡号后再手动操作", InfoKind::Fail}}));
                // The missing SIM number has its own code, 000000002. It differs from the network
                // code 000000004, so a later repeat answer for this camera is recorded as a repeat
                // and not taken for a lost answer.
                EXPECT_EQ(fresh.Results(), std::vector<std::string>{"失败[000000002]"});
                EXPECT_EQ(fresh.state.failCount, 1);
                EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
                EXPECT_TRUE(fresh.started.empty());
                break;
        }
    }
}

// ---- Token renewal -------------------------------------------------------------------------------

TEST_F(ReporterTest, RefusedTokenIsRenewedAndThePrintStageRunsOnce) {
    for (const std::string& refusal : {kExpired, kUnknownToken}) {
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        fresh.AddDevice();
        server.reports = {ScriptedFactory::Json(refusal), ScriptedFactory::Json(kBound)};
        // A renewal is scripted as a return value and a token: 0 with a new token is a success, -1
        // with an empty one a failure.
        server.renewals = {{0, "token-2"}};
        r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        while (fresh.clock.runPosted() > 0) {
        }
        // The exact sequence is a report with token-1, a renewal, and a report with token-2. The
        // refused first attempt must leave no line, record, fail count or finished stage behind;
        // otherwise a camera that was accepted in the end would count as failed, or the stage
        // would end twice.
        ASSERT_EQ(server.calls.size(), 3u);
        EXPECT_EQ(server.calls[0].token, "token-1");
        EXPECT_EQ(server.calls[1].kind, "renew");
        EXPECT_EQ(server.calls[2].token, "token-2");
        EXPECT_EQ(fresh.dealer.accessToken, "token-2");
        EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
        EXPECT_EQ(fresh.Results(), std::vector<std::string>{"成功[000000000]"});
        EXPECT_EQ(fresh.state.failCount, 0);  // the report was accepted: a label may print
        EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
    }
}

TEST_F(ReporterTest, TokenRefusedAgainAfterRenewalIsFinalNotALoop) {
    auto d = ctx.AddDevice();
    // More answers are scripted than should be used: three refusals and two renewals. A reporter
    // that kept renewing would have the replies to do so and would be seen as three reports and
    // two renewals instead of two and one.
    factory.reports = {ScriptedFactory::Json(kExpired), ScriptedFactory::Json(kExpired),
                       ScriptedFactory::Json(kExpired)};
    factory.renewals = {{0, "token-2"}, {0, "token-3"}};
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    Settle();
    EXPECT_EQ(factory.Count("report"), 2);
    EXPECT_EQ(factory.Count("renew"), 1);
    EXPECT_EQ(ctx.lines, (std::vector<Line>{{"上传系统", "失败[令牌已过期]", InfoKind::Fail}}));
    EXPECT_EQ(ctx.Results(), std::vector<std::string>{"失败[100000004]"});
    EXPECT_EQ(ctx.state.failCount, 1);
    EXPECT_EQ(ctx.finishes, std::vector<Phase>{Phase::Report});
}

TEST_F(ReporterTest, FailedRenewalClearsTheLoginAndAsksForIt) {
    for (bool logs_in : {false, true}) {
        SCOPED_TRACE(logs_in);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        // The host is copied so that this test can put in its own login dialog, which captures the
        // locals of the current round. The fixture's host must not keep these references, as they
        // end with the round.
        ReporterHost h = host;
        int dialogs = 0;
        h.askDealerLogin = [&](std::function<void(bool)> done) {
            ++dialogs;
            // The old account and token must already be cleared when the dialog opens, so that a
            // cancelled dialog leaves the station logged out rather than holding a refused token.
            EXPECT_TRUE(fresh.dealer.account.empty());
            EXPECT_TRUE(fresh.dealer.accessToken.empty());
            if (logs_in) {
                fresh.LogIn();
                // The new token is set after LogIn, since LogIn itself puts token-1 in place. With
                // the order turned round, the repeated report would carry the old token and the
                // check for token-new would fail.
                fresh.dealer.accessToken = "token-new";
            }
            done(logs_in);
        };
        DeviceReporter r(fresh, server, p, h);
        fresh.LogIn();
        fresh.AddDevice();
        // The second answer is used just when the operator logs in: the same report is then sent
        // again with token-new. After a cancelled dialog it stays unused and the report count
        // remains 1.
        server.reports = {ScriptedFactory::Json(kExpired), ScriptedFactory::Json(kKnown)};
        server.renewals = {{-1, ""}};
        r.ReportCurrentDevice(DeviceReporter::kAutomatic);
        while (fresh.clock.runPosted() > 0) {
        }
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(fresh.finishes, std::vector<Phase>{Phase::Report});
        if (logs_in) {
            EXPECT_EQ(server.Count("report"), 2);
            EXPECT_EQ(server.calls.back().token, "token-new");
            EXPECT_EQ(fresh.Results(), std::vector<std::string>{"重复[000000003]"});
            EXPECT_EQ(fresh.state.failCount, 0);
        } else {
            // Cancelled: the device stays unreported, the run counts it and says why.
            EXPECT_EQ(server.Count("report"), 1);
            EXPECT_TRUE(fresh.Results().empty());
            EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", "失败设备未上报(经销商登录已失效，请重新登录)，已保留待重发",
                                                       InfoKind::Fail}}));
            EXPECT_EQ(fresh.state.failCount, 1);
            EXPECT_FALSE(fresh.dealer.LoggedIn());
        }
    }
}

// ---- Answers after a stop or release ---------------------------------------------------------------

TEST_F(ReporterTest, AnswerAfterReleaseIsDropped) {
    ctx.AddDevice();
    // A network failure is chosen because it would leave the most traces: a fail line, a record, a
    // count and a finished stage. After the release none of them may appear, although the request
    // itself did reach the server.
    factory.reports.push_back(ScriptedFactory::Down());
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    ctx.Release();
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
    EXPECT_TRUE(ctx.lines.empty());
    EXPECT_TRUE(ctx.Results().empty());
    EXPECT_TRUE(ctx.finishes.empty());
    EXPECT_EQ(ctx.state.failCount, 0);
}

TEST_F(ReporterTest, AnswerAfterStopAndNewStartOfTheSameDeviceIsDropped) {
    auto d = ctx.AddDevice();
    factory.reports.push_back(ScriptedFactory::Json(kBound));
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    // The current device is the same object before and after, so comparing devices cannot tell the
    // two runs apart. The changed generation is what marks the answer as belonging to the earlier
    // run; without that check it would finish a stage of the new one.
    ++ctx.state.generation;  // stopped and started again on the same camera
    Settle();
    EXPECT_TRUE(ctx.lines.empty());
    EXPECT_TRUE(ctx.finishes.empty());
}

TEST_F(ReporterTest, RenewalAnsweredAfterReleaseKeepsTheTokenButDoesNotReport) {
    ctx.AddDevice();
    factory.reports = {ScriptedFactory::Json(kExpired), ScriptedFactory::Json(kBound)};
    factory.renewals = {{0, "token-2"}};
    // The hook runs while the renewal is under way, so the camera is released after the first
    // refusal was handled and before the renewal's answer arrives. The new token belongs to the
    // dealer and not to the camera, so it is kept, while the repeated report is dropped.
    factory.duringRenewal = [this] { ctx.Release(); };
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    Settle();
    EXPECT_EQ(factory.Count("renew"), 1);
    EXPECT_EQ(factory.Count("report"), 1);
    EXPECT_EQ(ctx.dealer.accessToken, "token-2");
    EXPECT_TRUE(ctx.finishes.empty());
    EXPECT_TRUE(ctx.lines.empty());
}

TEST_F(ReporterTest, AnswerAfterTheReporterIsGoneIsNoCrash) {
    ctx.AddDevice();
    factory.reports.push_back(ScriptedFactory::Json(kBound));
    reporter->ReportCurrentDevice(DeviceReporter::kAutomatic);
    // The answer is already queued when the reporter is destroyed, so delivering it must not touch
    // the reporter any more. The context and the pool live on, which leaves the reporter as the
    // one object missing.
    reporter.reset();
    Settle();
    EXPECT_TRUE(ctx.lines.empty());
}

TEST_F(ReporterTest, NoSecretInAnyLineOrRecord) {
    auto d = ctx.AddDevice();
    // The replies lead through different outcomes: a pass, a network failure, a refused token and
    // a plain refusal. Each builds its text in its own way, so each could carry a token or
    // password into a line or record.
    const std::vector<FactoryReply> replies = {
        ScriptedFactory::Json(kBound), ScriptedFactory::Down(), ScriptedFactory::Json(kExpired),
        ScriptedFactory::Json(R"({"success":false,"code":1,"message":"x"})")};
    for (const auto& reply : replies) {
        factory.reports.push_back(reply);
        reporter->ReportCurrentDevice(DeviceReporter::kOperator);
        Settle();
    }
    std::string everything;
    for (auto& l : ctx.lines) everything += l.title + l.text + "\n";
    for (auto& rec : ctx.Records())
        for (auto& f : rec) everything += f + "\n";
    // This keeps the search below meaningful: with no line and no record the text would be empty,
    // and no secret could be found in it whatever the reporter wrote.
    EXPECT_FALSE(everything.empty());
    for (const char* secret : {"pw-secret", "token-1", "token-2"})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

// ---- Report button and binding -------------------------------------------------------------------

TEST_F(ReporterTest, BindingSendsTheDealerAndStationThenReportsAfter1060) {
    auto d = ctx.AddDevice();
    d->caps.device_report = 1;
    factory.reports.push_back(ScriptedFactory::Json(kBound));
    reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    // The binding request is there without running the queue, since the dealer is logged in and
    // the camera is asked directly. If a login were needed first, it would be sent after the
    // login's answer.
    auto sent = ctx.sdk.callsNamed("SystemControl");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 1059);
    EXPECT_EQ(sent[0].handle, 7);
    // The expected date is worked out with localtime_r because datestr is a local date. The fixed
    // time 1765792800 is 10:00 UTC on 15 December 2025, which is 20251215 in most time zones but
    // already 20251216 at UTC+14; a literal would tie the test to the zone of the machine.
    char date[16];
    std::time_t when = 1765792800;
    std::tm tm{};
    localtime_r(&when, &tm);
    std::strftime(date, sizeof date, "%Y%m%d", &tm);
    EXPECT_EQ(sent[0].text, std::string("<REQUEST_PARAM parter=\"open-1\" datestr=\"") + date +
                                "\" macaddr=\"AA-BB-CC-DD-EE-FF\" />\n");
    EXPECT_EQ(factory.Count("report"), 0);

    EXPECT_TRUE(reporter->OnAnswer(1059, "<RESPONSE_PARAM Result=\"0\" />"));
    sent = ctx.sdk.callsNamed("SystemControl");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].code, 1060);
    EXPECT_EQ(sent[1].text, "");
    // The answer to 1059 must not lead to a report yet. The report waits until the camera has
    // answered 1060 as well, so the count stays at 0 up to that point.
    EXPECT_EQ(factory.Count("report"), 0);

    EXPECT_TRUE(reporter->OnAnswer(1060, "<RESPONSE_PARAM Result=\"0\" />"));
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
    EXPECT_EQ(ctx.finishes, std::vector<Phase>{Phase::Report});
    // A late duplicate answer does not report twice.
    EXPECT_TRUE(reporter->OnAnswer(1060, ""));
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
    // OnAnswer returns true for the two binding codes, even for a late 1060 that no binding waits
    // for, and false for 1037, the SIM query, which is not part of the binding.
    EXPECT_FALSE(reporter->OnAnswer(1037, ""));
}

TEST_F(ReporterTest, BindingThatCannotBeSentReportsAtOnceInAnAutomaticRun) {
    auto d = ctx.AddDevice();
    // A request the SDK refuses gets no answer, so waiting for one would just use up the time-out.
    // The report goes out right away instead, and the stage is finished once.
    ctx.sdk.systemControlResult = -1;
    factory.reports.push_back(ScriptedFactory::Json(kKnown));
    reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
    EXPECT_EQ(ctx.finishes, std::vector<Phase>{Phase::Report});
}

TEST_F(ReporterTest, UnansweredBindingGivesUpAfterItsTimeOut) {
    auto d = ctx.AddDevice();
    factory.reports.push_back(ScriptedFactory::Json(kBound));
    reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    // The time-out is checked from both sides: one millisecond short of kBindingAnswerMs there is
    // no report, and one more fires the timer, which reaches OnTimer and sends it. The timer must
    // be off afterwards, or it would fire again for a binding that is over.
    ctx.clock.advance(kBindingAnswerMs - 1);
    EXPECT_EQ(factory.Count("report"), 0);
    ctx.clock.advance(1);
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
    EXPECT_EQ(ctx.finishes, std::vector<Phase>{Phase::Report});
    EXPECT_FALSE(ctx.clock.isRunning(TimerId(Timer::BindingAnswer)));
    // The answer that comes after the time-out changes nothing.
    reporter->OnAnswer(1060, "");
    Settle();
    EXPECT_EQ(factory.Count("report"), 1);
}

TEST_F(ReporterTest, BindingAnswerAfterReleaseIsIgnored) {
    auto d = ctx.AddDevice();
    reporter->BindAndReportCurrentDevice(DeviceReporter::kAutomatic);
    // OnReset ends the wait for the binding, and it is called before the camera is released. The
    // answers that follow arrive while another camera is current; if the wait were still open,
    // 1060 would be sent to that camera and a report made for it. The one SystemControl call is
    // the first camera's 1059.
    reporter->OnReset();
    ctx.Release();
    ctx.AddDevice();
    reporter->OnAnswer(1059, "");
    reporter->OnAnswer(1060, "");
    Settle();
    EXPECT_EQ(ctx.sdk.count("SystemControl"), 1);
    EXPECT_EQ(factory.Count("report"), 0);
    EXPECT_FALSE(ctx.clock.isRunning(TimerId(Timer::BindingAnswer)));
}

// The operator's button: binding first when the camera offers it, then by device type.
struct ButtonCase {
    const char* name;
    bool deviceReport;
    int devType;
    bool mobileNet;
    enum { Report, AskSim, No4g } outcome;
    std::string no4gText;
};

// Type 1 reports directly whatever its 4G capability. Type 0 asks for the SIM if it has 4G and
// reports if not; type 2 asks if it has 4G and otherwise gives a fail line. Binding first does not
// change the outcome, just the wording of that line.
TEST_F(ReporterTest, ReportButtonByCapabilityAndType) {
    const std::vector<ButtonCase> cases = {
        {"plain camera", false, 0, false, ButtonCase::Report, ""},
        {"WiFi camera", false, 1, true, ButtonCase::Report, ""},
        {"4G camera asks for its SIM", false, 2, true, ButtonCase::AskSim, ""},
        {"ordinary camera with 4G asks too", false, 0, true, ButtonCase::AskSim, ""},
        {"4G type without 4G", false, 2, false, ButtonCase::No4g, "失败4G设备测试, 未发现能力集，请检查设备4G模块"},
        {"bound: plain camera", true, 0, false, ButtonCase::Report, ""},
        {"bound: WiFi camera", true, 1, true, ButtonCase::Report, ""},
        {"bound: 4G camera", true, 2, true, ButtonCase::AskSim, ""},
        {"bound: 4G type without 4G", true, 2, false, ButtonCase::No4g, "失败4G设备, 未发现能力集，请检查设备4G模块"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        auto d = fresh.AddDevice();
        // The camera already has a SIM number in every case, yet the 4G cases still ask for it.
        // The button fetches the number anew and holds the report back until then, shown by
        // reportWaitsForSim and a report count of 0.
        d->mobileStatus.ICCID = "89860312345678901234";
        d->caps.device_report = c.deviceReport;
        d->caps.mobile_net = c.mobileNet;
        fresh.config.devType = c.devType;
        // A value other than 0 makes the reset visible. A new SIM query has to start counting its
        // retries from 0, while the cases without a query must leave the 7 as it is.
        fresh.state.netRetryCount = 7;  // left from an earlier query
        server.reports.push_back(ScriptedFactory::Json(kBound));
        r.OnReportButton();
        // With the binding capability the first request is 1059, and the device type decides after
        // 1060 has been answered. That is why the SIM query is looked for in the last
        // SystemControl call and not in the first.
        if (c.deviceReport) {
            ASSERT_EQ(fresh.sdk.callsNamed("SystemControl").at(0).code, 1059);
            r.OnAnswer(1059, "");
            r.OnAnswer(1060, "");
        }
        while (fresh.clock.runPosted() > 0) {
        }
        auto sent = fresh.sdk.callsNamed("SystemControl");
        const bool asked_sim = !sent.empty() && sent.back().code == 1037;
        EXPECT_EQ(asked_sim, c.outcome == ButtonCase::AskSim);
        EXPECT_EQ(fresh.state.reportWaitsForSim, c.outcome == ButtonCase::AskSim);
        EXPECT_EQ(fresh.state.netRetryCount, c.outcome == ButtonCase::AskSim ? 0 : 7);
        EXPECT_EQ(server.Count("report"), c.outcome == ButtonCase::Report ? 1 : 0);
        if (c.outcome == ButtonCase::No4g) {
            EXPECT_EQ(fresh.lines, (std::vector<Line>{{"上传系统", c.no4gText, InfoKind::Fail}}));
        }
        EXPECT_TRUE(fresh.finishes.empty());
    }
}

// ---- Authorisation -----------------------------------------------------------------------------

TEST_F(ReporterTest, WithoutP2pOrWithACloudIdNoRequestIsMade) {
    struct Case {
        int p2p, autoLicense;
        std::string cloudId;
        std::vector<Line> lines;
    };
    // Without P2P nothing is shown, whether or not a cloud ID exists. With P2P and an ID already
    // there no code is needed; the ID gets a line of its own just when automatic licensing is off.
    // The value box shows the ID in all three cases that have one.
    const std::vector<Case> cases = {
        {0, 0, "", {}},
        {0, 1, "VLM1", {}},
        {1, 1, "VLM1", {}},
        {1, 0, "VLM1", {{"云ID", "VLM1", InfoKind::Plain}}},
    };
    for (const auto& c : cases) {
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        fresh.AddDevice(c.cloudId);
        fresh.config.enableP2p = c.p2p;
        fresh.config.enableAutoLicense = c.autoLicense;
        r.AuthoriseCurrentDevice();
        while (fresh.clock.runPosted() > 0) {
        }
        EXPECT_TRUE(server.calls.empty());
        // The name has to be written just as the recording SDK notes it, as in the tests that
        // expect one such call. With another spelling this zero would hold whatever the reporter
        // did.
        EXPECT_EQ(fresh.sdk.count("SetDevcieConfig"), 0);
        EXPECT_EQ(fresh.lines, c.lines);
        EXPECT_EQ(fresh.phases, std::vector<Phase>{Phase::CloudId});
        if (c.cloudId.empty())
            EXPECT_EQ(fresh.view.boxes.count(ValueBox::CloudId), 0u);
        else
            EXPECT_EQ(fresh.view.boxes[ValueBox::CloudId], c.cloudId);
    }
}

TEST_F(ReporterTest, P2pWithoutAutoLicenseConfiguresTheCameraAndWaits) {
    ctx.AddDevice("");
    ctx.config.enableP2p = 1;
    reporter->AuthoriseCurrentDevice();
    auto sent = ctx.sdk.callsNamed("SetDevcieConfig");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 335);
    // Without automatic licensing no code is applied for, so the settings sent to the camera must
    // not contain the attribute at all. The camera is then expected to get its ID by itself,
    // within the same 15-count wait.
    EXPECT_EQ(sent[0].text.find("Authcode"), std::string::npos);
    EXPECT_EQ(ctx.state.cloudIdCountdown, 15);
    EXPECT_EQ(ctx.state.waitPurpose, kWaitPhase0OrReport);
    EXPECT_EQ(ctx.started, (std::vector<std::pair<int, int>>{{10017, 1000}}));
    // The stage is still open here. It ends with the wait, not with the settings being accepted,
    // because the cloud ID is not known yet.
    EXPECT_TRUE(ctx.phases.empty());
    EXPECT_EQ(ctx.state.timedWait.what, TimedWaitFor::CloudId);
    EXPECT_EQ(ctx.state.timedWait.deadline, ctx.clock.now() + 17000);
    EXPECT_TRUE(factory.calls.empty());
}

TEST_F(ReporterTest, AppliedCodeGoesToTheCameraAndTheWaitStarts) {
    ctx.AddDevice("");
    ctx.config.enableP2p = ctx.config.enableAutoLicense = 1;
    factory.applies.push_back(ScriptedFactory::Json(
        R"({"success":true,"data":{"applied":true,"authCode":"VMA1:SN0001:VLM900000007:0a1b2c3d"}})"));
    reporter->AuthoriseCurrentDevice();
    // This line is there before the server has answered, so the operator sees that the request is
    // under way. The other two lines depend on the answer and on the camera accepting the code,
    // and come after Settle.
    EXPECT_EQ(LineTexts(), std::vector<std::string>{"申请授权码"});
    Settle();
    ASSERT_EQ(factory.calls.size(), 1u);
    // An application for a code names the camera by uuid and serial. The pool's refresh uses the
    // same kind of request with both left empty, so these two values are what tells them apart in
    // the recorded calls.
    EXPECT_EQ(factory.calls[0].uid, "uuid-0001");
    EXPECT_EQ(factory.calls[0].sn, "SN0001");
    auto sent = ctx.sdk.callsNamed("SetDevcieConfig");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].text.find("Authcode=\"VMA1:SN0001:VLM900000007:0a1b2c3d\""), std::string::npos);
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"申请授权码", "配置设备授权码", "授权成功,请等待设备拉取ID"}));
    EXPECT_EQ(ctx.started, (std::vector<std::pair<int, int>>{{10017, 1000}}));
    EXPECT_EQ(ctx.state.waitPurpose, kWaitPhase0OrReport);
    EXPECT_TRUE(ctx.phases.empty());
    EXPECT_EQ(ctx.state.failCount, 0);
}

TEST_F(ReporterTest, ApplicationFailuresCountAndGoOnToPhase1) {
    struct Case {
        const char* name;
        // The four cases stop at different points. With the quota used up the server reports
        // success but applied is false, so success alone is not enough to go on. In the last case
        // the code was granted, and the failure comes from configResult, the camera's refusal of
        // the settings.
        FactoryReply reply;
        int configResult;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"server down", ScriptedFactory::Down(), 0, "网络异常"},
        {"quota exhausted", ScriptedFactory::Json(R"({"success":true,"data":{"applied":false}})"), 0,
         "该帐号授权码数量不足，请联系厂家添加"},
        {"refused", ScriptedFactory::Json(R"({"success":false,"code":100000004,"message":"令牌已过期"})"), 0,
         "令牌已过期"},
        {"camera refuses the code", ScriptedFactory::Json(R"({"success":true,"data":{"applied":true,"authCode":"c"}})"),
         -1, "授权失败，请检查设备情况"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        DeviceReporter r(fresh, server, p, host);
        fresh.LogIn();
        fresh.AddDevice("");
        fresh.sdk.setConfigResult = c.configResult;
        fresh.config.enableP2p = fresh.config.enableAutoLicense = 1;
        server.applies.push_back(c.reply);
        r.AuthoriseCurrentDevice();
        while (fresh.clock.runPosted() > 0) {
        }
        ASSERT_FALSE(fresh.lines.empty());
        // Just the last line is compared, because progress lines such as 申请授权码 come before it.
        // After a failure no wait is started: the stage is finished at once with one fail counted.
        EXPECT_EQ(fresh.lines.back(), (Line{"云ID", c.text, InfoKind::Fail}));
        EXPECT_EQ(fresh.state.failCount, 1);
        EXPECT_EQ(fresh.phases, std::vector<Phase>{Phase::CloudId});
        EXPECT_TRUE(fresh.started.empty());
    }
}

// Without FGAccount no code can be applied for: said at once, naming the setting, instead of
// the report's empty cloud ID much later. Without a login the remembered account is tried first.
TEST_F(ReporterTest, NoApplicationWithoutFGAccountOrLoginIsSaidAtOnce) {
    struct Case {
        const char* name;
        std::string fg;
        bool loggedIn;
        RememberedAccount remembered;
        std::vector<Line> lines;
        int logins;
    };
    const std::string no_fg = "未申请授权码：设置项FGAccount（config.ini的[Config]）为空，请填写授权账号后重新测试";
    // The setting is checked before the login: the second case has a remembered account but
    // expects no login request, since a login could not make up for the empty FGAccount. An empty
    // account list with FGAccount set is no-login mode and stays silent and uncounted.
    const std::vector<Case> cases = {
        {"FGAccount empty", "", true, {}, {{"云ID", no_fg, InfoKind::Fail}}, 0},
        {"FGAccount empty, not logged in either", "", false, {"dealer1", "pw", false}, {{"云ID", no_fg, InfoKind::Fail}}, 0},
        {"not logged in, no account at all (no-login mode)", "fg-account", false, {}, {}, 0},
        {"not logged in, server down", "fg-account", false, {"dealer1", "pw", false},
         {{"云ID", "未申请授权码(网络异常)", InfoKind::Fail}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext fresh;
        ScriptedFactory server;
        CloudIdPool p(server, fresh.Background());
        fg = c.fg;
        remembered = c.remembered;
        DeviceReporter r(fresh, server, p, host);
        if (c.loggedIn) fresh.LogIn();
        fresh.AddDevice("");
        fresh.config.enableP2p = fresh.config.enableAutoLicense = 1;
        r.AuthoriseCurrentDevice();
        // Where no login is expected the outcome depends on the station's own settings, so the
        // lines must be complete before the queue is run. The last case has to wait for the
        // server's answer and is checked after the loop.
        if (c.logins == 0) {
            EXPECT_EQ(fresh.lines, c.lines);  // at once, before any answer
        }
        while (fresh.clock.runPosted() > 0) {
        }
        EXPECT_EQ(fresh.lines, c.lines);
        EXPECT_EQ(fresh.state.failCount, c.lines.empty() ? 0 : 1);
        EXPECT_EQ(server.Count("login"), c.logins);
        EXPECT_EQ(server.Count("apply"), 0);
        EXPECT_EQ(fresh.phases, std::vector<Phase>{Phase::CloudId});
    }
}

TEST_F(ReporterTest, RememberedLoginBeforeTheApplicationThenTheCodeIsApplied) {
    remembered = {"dealer1", "pw-secret", false};
    ctx.dealer = DealerState{};
    ctx.AddDevice("");
    ctx.config.enableP2p = ctx.config.enableAutoLicense = 1;
    factory.logins.push_back(ScriptedFactory::Json(R"({"success":true,"data":{"accessToken":"token-5","openId":"o"}})"));
    factory.applies.push_back(ScriptedFactory::Json(R"({"success":true,"data":{"applied":true,"authCode":"c"}})"));
    reporter->AuthoriseCurrentDevice();
    Settle();
    ASSERT_EQ(factory.calls.size(), 2u);
    EXPECT_EQ(factory.calls[0].kind, "login");
    EXPECT_EQ(factory.calls[1].kind, "apply");
    // The application must carry the token the login has just brought. The empty DealerState had
    // none, so token-5 shows that the request was put together after the login's answer and not
    // before it.
    EXPECT_EQ(factory.calls[1].token, "token-5");
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"申请授权码", "配置设备授权码", "授权成功,请等待设备拉取ID"}));
    EXPECT_EQ(ctx.state.failCount, 0);
}

TEST_F(ReporterTest, ApplicationAnsweredAfterReleaseIsDropped) {
    ctx.AddDevice("");
    ctx.config.enableP2p = ctx.config.enableAutoLicense = 1;
    factory.applies.push_back(ScriptedFactory::Json(R"({"success":true,"data":{"applied":true,"authCode":"c"}})"));
    reporter->AuthoriseCurrentDevice();
    ctx.Release();
    Settle();
    EXPECT_EQ(ctx.sdk.count("SetDevcieConfig"), 0);
    EXPECT_TRUE(ctx.phases.empty());
    EXPECT_TRUE(ctx.started.empty());
    // The line written before the release stays. The granted code is not sent to the camera, no
    // wait is started and no stage is finished, since all of these would act on a camera that is
    // gone.
    EXPECT_EQ(LineTexts(), std::vector<std::string>{"申请授权码"});
}

TEST_F(ReporterTest, AuthorisationResultRefreshesThePoolAndShowsNothing) {
    ctx.AddDevice("VLM900000007");
    factory.applies.push_back(ScriptedFactory::Json(R"({"success":true,"data":{"total":10,"used":4}})"));
    factory.results.push_back(ScriptedFactory::Json(R"({"success":false,"code":9,"message":"no"})"));
    reporter->SubmitAuthorisationResult();
    Settle();
    ASSERT_EQ(factory.calls.size(), 2u);
    EXPECT_EQ(factory.calls[0].kind, "apply");
    EXPECT_EQ(factory.calls[0].sn, "");
    EXPECT_EQ(factory.calls[1].kind, "result");
    EXPECT_EQ(factory.calls[1].id, "VLM900000007");
    EXPECT_EQ(factory.calls[1].sn, "SN0001");
    EXPECT_EQ(factory.calls[1].uid, "uuid-0001");
    ASSERT_TRUE(pool.figures().has_value());
    // The figures are remaining, used and total: a total of 10 with 4 used leaves 6. They are
    // updated although the result request was refused with code 9, and that refusal is neither
    // shown nor counted.
    EXPECT_EQ(*pool.figures(), (CloudIdFigures{6, 4, 10}));
    EXPECT_TRUE(ctx.lines.empty());
    EXPECT_EQ(ctx.state.failCount, 0);
}

}  // namespace
}  // namespace velmora::testing

// ---- A slow server does not hold the station thread ----------------------------------------------

namespace velmora::testing {
namespace {

// A service whose report waits until the test lets it answer.
class GatedFactory final : public FactoryService {
public:
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    // The count is atomic because the test thread reads it without the lock while the worker
    // raises it. It goes up before the wait, so a value of 1 tells the test that the worker has
    // reached the server call.
    std::atomic<int> reports{0};
    FactoryReply Login(std::string_view, std::string_view) override { return ScriptedFactory::Down(); }
    FactoryReply Report(const DealerState&, const ReportRequest&) override {
        ++reports;
        std::unique_lock lock(mu);
        // The predicate covers spurious wake-ups as well as an Open that came before the wait. The
        // 30-second limit lets the worker end even if a failed check leaves the test before Open
        // is called.
        cv.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
        return ScriptedFactory::Json(kBound);
    }
    FactoryReply Apply(const DealerState&, std::string_view, std::string_view) override { return {}; }
    FactoryReply Result(const DealerState&, std::string_view, std::string_view, std::string_view) override {
        return {};
    }
    int RenewToken(DealerState&) override { return -1; }
    void Open() {
        {
            // The flag is set under the lock, so the change cannot fall between the worker's check
            // of the predicate and its going to sleep, where the notification would be missed. The
            // lock is released before notify_all, so the woken worker need not wait for it.
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
};

// The context with a real worker thread in place of the inline runner.
class ThreadedContext final : public RunContext {
public:
    // Everything but the background runner is passed on to the recording context, so lines and
    // stages can be checked there as usual. The runner is given that context's clock, and answers
    // become posted events that the test thread delivers with runPosted. The inner context is held
    // by reference and must outlive this one.
    explicit ThreadedContext(RecordingContext& inner) : inner_(inner), runner_(MakeThreadRunner(inner.clock)) {}
    RunState& State() override { return inner_.State(); }
    const TestConfigModel& Config() override { return inner_.Config(); }
    DealerState& Dealer() override { return inner_.Dealer(); }
    CameraSdk& Sdk() override { return inner_.Sdk(); }
    Scheduler& Clock() override { return inner_.Clock(); }
    BackgroundRunner& Background() override { return *runner_; }
    CTestLog& TestLog() override { return inner_.TestLog(); }
    StationView& View() override { return inner_.View(); }
    bool AutoVideo() const override { return false; }
    bool NoLoginNoPrint() const override { return false; }
    void AddTestInfo(const std::string& t, const std::string& x, InfoKind k) override { inner_.AddTestInfo(t, x, k); }
    void FailCheck(const std::string& t, const std::string& x) override { inner_.FailCheck(t, x); }
    void StartTimer(Timer timer, int ms) override { inner_.StartTimer(timer, ms); }
    void KillTimer(Timer timer) override { inner_.KillTimer(timer); }
    void PhaseDone(Phase done) override { inner_.PhaseDone(done); }
    // After this call Background() has no runner to return, so nothing may start a request any
    // more.
    void StopRunner() { runner_.reset(); }

private:
    RecordingContext& inner_;
    std::unique_ptr<BackgroundRunner> runner_;
};

TEST(SlowServer, TimersKeepTheirPeriodsWhileTheReportWaits) {
    RecordingContext inner;
    GatedFactory server;
    ThreadedContext ctx(inner);
    CloudIdPool pool(server, ctx.Background());
    DeviceReporter reporter(ctx, server, pool, ReporterHost{});
    inner.LogIn();
    inner.AddDevice();
    inner.clock.start(10003, 1000);  // a timer of the run, e.g. the video wait

    reporter.ReportCurrentDevice(DeviceReporter::kAutomatic);  // returns while the server waits
    // One real-time limit covers both loops of the test. At 20 seconds it is shorter than the 30
    // the service waits at most, so the service cannot open by itself and make the second loop
    // pass without Open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.reports == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock may be moved just after the worker is known to be inside the server call.
    // Otherwise the five seconds could pass before the request had begun, and the test would show
    // nothing about a waiting server.
    ASSERT_EQ(server.reports, 1);
    inner.clock.advance(5000);
    // The timer has a period of 1000 ms, so 5000 ms give five expiries. If the report held the
    // station thread, the test would not get this far while the service is closed.
    EXPECT_EQ(inner.clock.firedCount(10003), 5);
    EXPECT_TRUE(inner.lines.empty());

    server.Open();
    // The worker posts its answer at a moment of its own, so the queue is polled until the line
    // appears. The answer is handled inside runPosted, on this thread, and not on the worker.
    while (inner.lines.empty() && std::chrono::steady_clock::now() < deadline) {
        inner.clock.runPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(inner.lines, (std::vector<Line>{{"上传系统", "成功", InfoKind::Pass}}));
    EXPECT_EQ(inner.finishes, std::vector<Phase>{Phase::Report});
    // The runner is stopped while the service, the pool and the reporter still exist. Locals are
    // destroyed in reverse order, so without this the reporter and the pool would go before the
    // context that owns the runner.
    ctx.StopRunner();
}

}  // namespace
}  // namespace velmora::testing
