// One collection pass over 1000 discovery records (manual mode, fake SDK) and the device-list
// updates it makes, against a yardstick measured in the same run: a plain loop copying the same
// 1000 records. The pass runs every 1000 ms on the station thread, so it must stay far below that.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/deploy_settings.h"
#include "device/discovery.h"
#include "app/file_util.h"
#include "app/ini_settings.h"
#include "support/fake_camera_sdk.h"
#include "support/recording_host.h"
#include "app/virtual_scheduler.h"

namespace velmora {
namespace {

constexpr int kRecords = 1000;

std::vector<testing::FakeSearchEntry> Fleet(int n) {
    std::vector<testing::FakeSearchEntry> fleet;
    for (int i = 0; i < n; ++i) {
        char sn[32], ip[32];
        std::snprintf(sn, sizeof sn, "VM%08d", i);
        std::snprintf(ip, sizeof ip, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        fleet.push_back({testing::FakeCameraSdk::MakeRecord(sn, ip, "NVS-IPCAM-T31", "CLOUD"), 0});
    }
    return fleet;
}

struct Station {
    VirtualScheduler sched;
    testing::FakeCameraSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    testing::RecordingHost host;
    testing::RecordingView view;
    testing::ScriptedNet net;
    Discovery disc{sdk, sched, table, list, accounts, host, view, net};
};

struct CountingView final : DeviceListObserver {
    long events = 0;
    void OnRowAdded(int, const DeviceRow&) override { ++events; }
    void OnRowChanged(int, const DeviceRow&) override { ++events; }
};

// Yardstick: copy the same records out of the search list, nothing else.
void BM_Yardstick_CopyRecords(benchmark::State& state) {
    const auto fleet = Fleet(kRecords);
    std::vector<SearchRecord> out(kRecords);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) out[i] = fleet[i].record;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Yardstick_CopyRecords);

// The first pass after a refresh: 1000 new devices and rows.
void BM_CollectionPass_NewDevices(benchmark::State& state) {
    const auto fleet = Fleet(kRecords);
    for (auto _ : state) {
        Station s;
        s.sdk.searchList = fleet;
        s.disc.CollectionPass();
        benchmark::DoNotOptimize(s.list.rowCount());
    }
}
BENCHMARK(BM_CollectionPass_NewDevices)->Unit(benchmark::kMicrosecond);

// Every later pass: 1000 known devices, each looked up by serial and refreshed, rows updated.
void BM_CollectionPass_KnownDevices(benchmark::State& state) {
    Station s;
    s.sdk.searchList = Fleet(kRecords);
    CountingView view;
    s.list.AddObserver(&view);
    s.disc.CollectionPass();
    bool flip = false;
    for (auto _ : state) {
        // Alternate the cloud IDs so every row really changes and the view hears of it.
        state.PauseTiming();
        for (auto& e : s.sdk.searchList) e.record.SetCloudId(flip ? "CLOUD-A" : "CLOUD-B");
        flip = !flip;
        state.ResumeTiming();
        s.disc.CollectionPass();
    }
    state.counters["view_events"] = static_cast<double>(view.events);
}
BENCHMARK(BM_CollectionPass_KnownDevices)->Unit(benchmark::kMicrosecond);

// The same pass with the default account read from a real settings file, as the station does
// (the account is read for every record and again when a device is refreshed).
void BM_CollectionPass_KnownDevices_SettingsFile(benchmark::State& state) {
    const std::string dir = "/tmp/velmora-device-bench-" + std::to_string(::getpid()) + "/";
    CreateDirectoryPath(dir);
    CIniSettings ini(dir + "config.ini");
    DeploySettings deploy;
    deploy.DefaultDevicePassword = "907382";
    IniDeviceAccountSource accounts(ini, deploy);
    VirtualScheduler sched;
    testing::FakeCameraSdk sdk;
    NamedLockRegistry locks;
    DeviceTable table(sdk, accounts, locks);
    DeviceListModel list;
    testing::RecordingHost host;
    testing::RecordingView view;
    testing::ScriptedNet net;
    Discovery disc(sdk, sched, table, list, accounts, host, view, net);
    sdk.searchList = Fleet(kRecords);
    disc.CollectionPass();
    for (auto _ : state) disc.CollectionPass();
    std::remove((dir + "config.ini").c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_CollectionPass_KnownDevices_SettingsFile)->Unit(benchmark::kMillisecond);

// List-model updates alone: 1000 row updates by serial number with a view attached.
void BM_ListModel_Updates(benchmark::State& state) {
    DeviceListModel list;
    CountingView view;
    list.AddObserver(&view);
    std::vector<std::string> serials;
    for (int i = 0; i < kRecords; ++i) {
        serials.push_back("VM" + std::to_string(i));
        list.AppendRow({"10.0.0.1", serials.back(), ""});
    }
    bool flip = false;
    for (auto _ : state) {
        const std::string ip = flip ? "10.0.0.2" : "10.0.0.3";
        for (const auto& sn : serials) list.UpdateRowsBySerial(sn, ip, "CLOUD");
        flip = !flip;
    }
}
BENCHMARK(BM_ListModel_Updates)->Unit(benchmark::kMicrosecond);

// Prints each benchmark's time as a ratio of the yardstick's after the normal report.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ns_[r.benchmark_name()] = r.GetAdjustedCPUTime() * Multiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto y = ns_.find("BM_Yardstick_CopyRecords");
        if (y == ns_.end() || y->second <= 0) return;
        std::printf("\nratio to yardstick, CPU time (copying %d records = %.1f us):\n", kRecords, y->second / 1e3);
        for (const auto& [name, ns] : ns_)
            std::printf("  %-40s %8.1f x   (%.3f ms per pass, %.4f%% of the 1000 ms period)\n",
                        name.c_str(), ns / y->second, ns / 1e6, ns / 1e6 / 1000.0 * 100.0);
    }

private:
    static double Multiplier(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kNanosecond: return 1;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            default: return 1e9;
        }
    }
    std::map<std::string, double> ns_;
};

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    // The settings-file benchmark protects a password: keep its key away from the user's own.
    const std::string home = "/tmp/velmora-device-bench-home-" + std::to_string(::getpid());
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    velmora::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
