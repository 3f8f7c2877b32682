#pragma once
// Fakes for the report step: a recording run context under the virtual clock with the inline
// background runner, and a factory service that answers from a script and records what it was
// asked.
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/background.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "server/factory_service.h"
#include "support/fake_camera_sdk.h"
#include "run/run_context.h"
#include "temp_dir.h"
#include "run/test_config.h"
#include "app/test_log.h"
#include "app/text_codec.h"
#include "app/virtual_scheduler.h"

namespace velmora::testing {

struct Line {
    std::string title, text;
    InfoKind kind;
    // Memberwise equality lets a test compare a whole line, title, text and kind, in one step.
    bool operator==(const Line&) const = default;
};

class NullView final : public StationView {
public:
    // Holds just the latest text per box; an earlier value is overwritten, so this is no history.
    std::map<ValueBox, std::string> boxes;
    void AddInfoLine(const std::string&, const std::string&, InfoKind) override {}
    void ClearInfoLines() override {}
    void SetValueBox(ValueBox box, const std::string& text) override { boxes[box] = text; }
    void SetSdCapacity(int, const std::string&) override {}
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    void MessageBox(const std::string&, const std::string&) override {}
    // Reports success but drops the callback, so code waiting for it to run gets nothing from this
    // view.
    bool StartVideo(const VideoSource&, int, std::function<void()>) override { return true; }
    void StopVideo() override {}
};

class FixedAccount final : public DeviceAccountSource {
public:
    DeviceAccount DefaultAccount() override { return DeviceAccount{"admin", "admin123"}; }
};

class RecordingContext final : public RunContext {
public:
    // The runner is built from clock, which works because members are initialised in declaration
    // order and clock stands before runner_.
    RecordingContext() : runner_(MakeInlineRunner(clock)) {
        log.Configure(dir.path() + "/TestLog/", [] { return std::string("TestConfig"); });
        // The handler captures this, so the context must stay at one address while the clock can
        // fire.
        clock.setTimerHandler([this](int id) { timersFired.push_back(id); });
        // AddTestInfo drops lines unless this is set, so a new context starts as a running test.
        state.testRunning = true;
        state.generation = 1;
    }

    // A logged-in camera with a cloud ID and the given capabilities, made current.
    std::shared_ptr<CDeviceBase> AddDevice(const std::string& cloud_id = "VLM900000001") {
        // Everything but the cloud ID is fixed, so two added devices share serial, MAC and handle;
        // the later one becomes current.
        auto d = std::make_shared<CDeviceBase>(sdk, accounts);
        d->serial = "SN0001";
        d->mac = "001122334455";
        d->uuid = "uuid-0001";
        d->model = "X1";
        d->cloudId = cloud_id;
        d->handle = 7;
        d->loggedIn = 1;
        state.currentDevice = d;
        return d;
    }

    void LogIn() {
        dealer.account = "dealer1";
        dealer.password = "pw-secret";
        dealer.openId = "open-1";
        dealer.accessToken = "token-1";
    }

    // The run was stopped or the device released.
    void Release() {
        // Work that remembered the earlier generation can now tell that it is stale. The reset
        // drops only the context's reference, so a pointer the test kept from AddDevice still
        // holds the device.
        ++state.generation;
        state.currentDevice.reset();
    }

    // The records of the day's log (decoded), each split into its fields.
    std::vector<std::vector<std::string>> Records() const {
        std::vector<std::vector<std::string>> out;
        const std::string root = dir.path() + "/TestLog/";
        // Iterating a missing directory would throw, so a test that logged nothing gets an empty
        // list.
        if (!std::filesystem::exists(root)) return out;
        // Directory order is unspecified: records keep their order within one file, but not across
        // several.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            // Binary mode keeps the bytes as written; the loop below strips any carriage return
            // that getline leaves.
            std::ifstream in(e.path(), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
                if (line.empty()) continue;
                std::vector<std::string> fields;
                std::string utf8 = GbkToUtf8(line), f;
                // The added tab closes the last field, so "a<tab>b" gives two fields and "a<tab>"
                // gives "a" and an empty one.
                for (char c : utf8 + "\t") {
                    if (c == '\t') {
                        while (!f.empty() && f.back() == ' ') f.pop_back();
                        // Trailing spaces are already gone, so an all-space field is empty here
                        // and the npos case erases nothing. For "  ab" the first non-space is at
                        // 2, leaving "ab".
                        f.erase(0, f.find_first_not_of(' ') == std::string::npos ? f.size() : f.find_first_not_of(' '));
                        fields.push_back(f);
                        f.clear();
                    } else {
                        f += c;
                    }
                }
                out.push_back(fields);
            }
        }
        return out;
    }
    // The result field of each record.
    std::vector<std::string> Results() const {
        std::vector<std::string> r;
        // A record with fewer than six fields yields an empty string rather than being skipped, so
        // indexes match those of Records.
        for (auto& f : Records()) r.push_back(f.size() > 5 ? f[5] : "");
        return r;
    }

    // RunContext
    RunState& State() override { return state; }
    const TestConfigModel& Config() override { return config; }
    DealerState& Dealer() override { return dealer; }
    CameraSdk& Sdk() override { return sdk; }
    Scheduler& Clock() override { return clock; }
    BackgroundRunner& Background() override { return *runner_; }
    CTestLog& TestLog() override { return log; }
    StationView& View() override { return view; }
    bool AutoVideo() const override { return false; }
    bool NoLoginNoPrint() const override { return false; }
    void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) override {
        if (state.testRunning) lines.push_back({title, text, kind});
    }
    void FailCheck(const std::string& title, const std::string& text) override {
        ++state.failCount;
        AddTestInfo(title, text, InfoKind::Fail);
    }
    void StartTimer(Timer timer, int ms) override {
        started.push_back({TimerId(timer), ms});
        clock.start(TimerId(timer), ms);
    }
    void KillTimer(Timer timer) override {
        killed.push_back(TimerId(timer));
        clock.kill(TimerId(timer));
    }
    // The cloud_id phase's end (phases) and the report phase's (finishes).
    void PhaseDone(Phase done) override {
        if (done == Phase::CloudId)
            phases.push_back(done);
        else
            finishes.push_back(done);
    }

    TempDir dir;
    VirtualScheduler clock;
    FakeCameraSdk sdk;
    FixedAccount accounts;
    CTestLog log;
    NullView view;
    RunState state;
    TestConfigModel config;
    DealerState dealer;
    std::vector<Line> lines;
    std::vector<std::pair<int, int>> started;
    std::vector<int> killed;
    std::vector<int> timersFired;
    std::vector<Phase> phases;
    std::vector<Phase> finishes;

private:
    std::unique_ptr<BackgroundRunner> runner_;
};

// A factory service that answers from a queue per request kind (an empty queue answers with a
// transport failure) and records every request with the token it carried.
class ScriptedFactory final : public FactoryService {
public:
    struct Call {
        std::string kind;  // login, report, apply, result, renew (a login's account and password in uid, sn)
        std::string token;
        ReportRequest report;
        std::string uid, sn, id;
    };
    std::deque<FactoryReply> logins, reports, applies, results;
    std::deque<std::pair<int, std::string>> renewals;  // result, the new token
    std::vector<Call> calls;
    // Runs inside RenewToken, as if the station did it while the renewal was on the wire.
    std::function<void()> duringRenewal;

    static FactoryReply Json(const std::string& body) { return {0, body}; }
    static FactoryReply Down() { return {-2, "Couldn't connect to server"}; }

    FactoryReply Login(std::string_view account, std::string_view password) override {
        Call c{"login", "", {}, std::string(account), std::string(password), ""};
        calls.push_back(c);
        return Next(logins);
    }
    FactoryReply Report(const DealerState& d, const ReportRequest& r) override {
        calls.push_back({"report", d.accessToken, r, "", "", ""});
        return Next(reports);
    }
    FactoryReply Apply(const DealerState& d, std::string_view uid, std::string_view sn) override {
        calls.push_back({"apply", d.accessToken, {}, std::string(uid), std::string(sn), ""});
        return Next(applies);
    }
    FactoryReply Result(const DealerState& d, std::string_view id, std::string_view sn,
                        std::string_view uid) override {
        calls.push_back({"result", d.accessToken, {}, std::string(uid), std::string(sn), std::string(id)});
        return Next(results);
    }
    int RenewToken(DealerState& d) override {
        calls.push_back({"renew", d.accessToken, {}, "", "", ""});
        if (duringRenewal) duringRenewal();
        if (renewals.empty()) return -1;
        auto [rc, token] = renewals.front();
        renewals.pop_front();
        if (rc == 0 && !token.empty()) d.accessToken = token;
        return rc;
    }
    int Count(const std::string& kind) const {
        int n = 0;
        for (auto& c : calls) n += c.kind == kind;
        return n;
    }

private:
    static FactoryReply Next(std::deque<FactoryReply>& q) {
        if (q.empty()) return Down();
        // Copied before the pop, which destroys the queued element.
        FactoryReply r = q.front();
        q.pop_front();
        return r;
    }
};

}  // namespace velmora::testing
