// The station's own cost of one complete test run: the sequencer with recording steps, the real
// relay and discovery, the fake SDK, on the virtual clock (so none of the specified waits is
// spent), from the start button to the end-of-test line and the stop. Yardstick in the same run:
// the same number of scheduler events (timer firings and posted events) with empty handlers.
// Goal: far below 100 ms of station time per camera.
//
// BM_CompleteRun_Recorded: the same run keeping its record in a real results store (SQLite in a
// temporary folder); the counters give the time the record's writes took per camera and its
// share of the camera's cycle on the station's clock (goal: below 2 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/background.h"
#include "server/dealer_state.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "support/fake_camera_sdk.h"
#include "device/named_lock.h"
#include "support/recording_host.h"
#include "support/recording_steps.h"
#include "run/sequencer.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "app/test_log.h"
#include "app/virtual_scheduler.h"
#include "results/results_store.h"

namespace velmora {
namespace {

// A VirtualScheduler that counts what it delivers.
class CountingScheduler final : public Scheduler {
public:
    CountingScheduler() {
        inner_.setTimerHandler([this](int id) {
            ++fires;
            fire(id);
        });
    }
    void start(int id, int ms) override { inner_.start(id, ms); }
    void kill(int id) override { inner_.kill(id); }
    bool isRunning(int id) const override { return inner_.isRunning(id); }
    void post(Event e) override {
        ++posts;
        inner_.post(std::move(e));
    }
    int64_t now() const override { return inner_.now(); }
    void advance(int64_t ms) { inner_.advance(ms); }
    void runPosted() { inner_.runPosted(); }
    long fires = 0, posts = 0;

private:
    VirtualScheduler inner_;
};

// The results store, timed: how long the record's writes take per camera.
class TimedSink final : public ResultSink {
public:
    explicit TimedSink(const std::string& path) : store_(path) {}
    bool Write(const RunRecord& record) override {
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = store_.Write(record);
        spent += std::chrono::steady_clock::now() - begin;
        ++writes;
        return ok;
    }
    int CountRuns(const std::string& serial, const std::string& templateName) override {
        const auto begin = std::chrono::steady_clock::now();
        const int n = store_.CountRuns(serial, templateName);
        spent += std::chrono::steady_clock::now() - begin;
        return n;
    }
    std::string LastError() const override { return store_.LastError(); }
    std::chrono::steady_clock::duration spent{};
    long writes = 0;

private:
    ResultsStore store_;
};

struct Station {
    CountingScheduler sched;
    testing::FakeCameraSdk sdk;
    testing::RecordingView view;
    TestConfigModel config;
    DealerState dealer;
    std::unique_ptr<BackgroundRunner> bg = MakeInlineRunner(sched);
    CTestLog log{std::filesystem::temp_directory_path().string() + "/velmora-bench-log", {}};
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    testing::ScriptedNet net;
    Sequencer seq{SequencerParts{sched, sdk, view, config, dealer, *bg, log, table, list, net}, {}};
    Discovery disc{sdk, sched, table, list, accounts, seq, view, net};
    EventRelay relay{sched, [this] { return seq.CurrentDevice(); }};
    testing::Journal journal;
    bool ended = false;

    explicit Station(ResultSink* results = nullptr) {
        seq.SetResultSink(results);
        config.uploadServer = 1;
        config.enableAutoPrint = 0;
        config.items = {{kItemWhiteLed, 2}, {kItemPtzUp, 3}, {kItemIrLamp, 2}};
        seq.SetDiscovery(&disc);
        testing::WireRecordingSteps(seq, sched, journal);
        relay.Register(sdk);
        ConnectRelay(relay, seq);
        sched.setTimerHandler([this](int id) { seq.OnTimer(id); });
        sdk.searchList = {{testing::FakeCameraSdk::MakeRecord("SN1", "192.168.1.201")}};
    }

    // Start button to end line, then the stop: one camera.
    void OneRun() {
        // The stop of the previous run refreshed the list (manual mode): list the camera again.
        disc.StopSearch();
        if (table.AddFromSearch(&sdk.searchList[0].record, 0) == 0) list.AppendRow({"192.168.1.201", "SN1", ""});
        list.SelectRow(0);
        seq.StartStopTest();
        const int h = seq.CurrentDevice()->handle;
        sdk.EmitStatus(h, 4, "");
        sched.runPosted();
        view.firstFrame.back()();
        sdk.EmitAux(h, 1020, "ptz_control storage_support");
        sched.advance(9000);  // items (7 s), report, end line
        ended = view.CountLines("当前设备测试结束") == 1;
        seq.StartStopTest();
        view.lines.clear();
        view.firstFrame.clear();
        view.videoStartsMade.clear();
        view.valueWrites.clear();
        journal.clear();
        sdk.clearCalls();
    }
};

void BM_CompleteRun(benchmark::State& state) {
    Station st;
    long events = 0;
    for (auto _ : state) {
        const long before = st.sched.fires + st.sched.posts;
        st.OneRun();
        if (!st.ended) state.SkipWithError("the run did not reach the end line");
        events += st.sched.fires + st.sched.posts - before;
    }
    state.counters["events_per_run"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_CompleteRun)->Unit(benchmark::kMicrosecond);

void BM_CompleteRun_Recorded(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/velmora-bench-results-" +
                            std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    {
        TimedSink sink(dir + "/results.sqlite");
        Station st(&sink);
        const int64_t clock_before = st.sched.now();
        for (auto _ : state) {
            st.OneRun();
            if (!st.ended) state.SkipWithError("the run did not reach the end line");
        }
        const double runs = double(state.iterations());
        const double record_ms = std::chrono::duration<double, std::milli>(sink.spent).count() / runs;
        const double cycle_ms = double(st.sched.now() - clock_before) / runs;
        state.counters["writes_per_run"] = double(sink.writes) / runs;
        state.counters["record_ms_per_camera"] = record_ms;
        state.counters["record_pct_of_cycle"] = 100.0 * record_ms / cycle_ms;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CompleteRun_Recorded)->Unit(benchmark::kMicrosecond);

// Yardstick: as many scheduler events as one run delivers, each with an empty handler.
void BM_Yardstick_EmptyEvents(benchmark::State& state) {
    long per_run = 0;
    {
        Station probe;
        probe.OneRun();
        per_run = probe.sched.fires + probe.sched.posts;
    }
    VirtualScheduler sched;
    sched.setTimerHandler([](int) {});
    for (auto _ : state) {
        for (long i = 0; i < per_run / 2; ++i) sched.post([] {});
        sched.start(1, 1);
        sched.advance(per_run - per_run / 2);
        sched.kill(1);
    }
    state.counters["events_per_run"] = double(per_run);
}
BENCHMARK(BM_Yardstick_EmptyEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
