#pragma once
// A whole Station (the composition root) with several test sockets on the virtual clock: the
// fake camera SDK, a recording view per socket, the run records kept in memory, a label printer
// that notes each job, and optionally a worker the test plays. Cameras are plugged into and
// unplugged from the fake SDK's search list. Shared by the socket tests and the line-rate
// benchmark.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "unit/app/temp_dir.h"
#include "app/background.h"
#include "app/socket_clock.h"
#include "app/test_log.h"
#include "app/velmora_app.h"
#include "app/virtual_scheduler.h"
#include "device/device_base.h"
#include "results/result_sink.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "server/dealer_state.h"
#include "station/headless_video.h"
#include "station/station.h"
#include "station/station_view_tee.h"
#include "station/terminal_view.h"
#include "support/fake_camera_sdk.h"
#include "support/recording_host.h"

namespace velmora::testing {


// Every record written, the last version of each run by its id.
class KeptRecords final : public ResultSink {
public:
    bool Write(const RunRecord& record) override {
        if (!runs.count(record.recordId)) order.push_back(record.recordId);
        runs[record.recordId] = record;
        return true;
    }
    int CountRuns(const std::string&, const std::string&) override { return 0; }
    std::string LastError() const override { return {}; }
    std::vector<RunRecord> Finished() const {
        std::vector<RunRecord> done;
        for (const std::string& id : order)
            if (runs.at(id).Finished()) done.push_back(runs.at(id));
        return done;
    }
    std::map<std::string, RunRecord> runs;
    std::vector<std::string> order;
};

// The label printer: which camera's label, in which order, and whether two jobs overlapped.
class RecordingPrinter final : public LabelOutput {
public:
    LabelDelivery Deliver(const TipsConfig&, const LabelDeviceValues& values, const std::string&,
                          const LabelKeepWaiting&) override {
        if (busy) overlapped = true;
        busy = true;
        serials.push_back(values.serial);
        busy = false;
        return {LabelError::kNone, 1, "label", "", ""};
    }
    std::vector<std::string> serials;
    bool busy = false;
    bool overlapped = false;
};

// A worker the test plays: jobs wait until the test runs them, one at a time, in order.
class PlayedWorker final : public BackgroundRunner {
public:
    explicit PlayedWorker(Scheduler& clock) : clock_(clock) {}
    void Submit(Job job) override { jobs.push_back(std::move(job)); }
    // Runs the oldest job and posts its continuation; false when none waits.
    bool RunOne() {
        if (jobs.empty()) return false;
        Job job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        if (Continuation c = job()) clock_.post(std::move(c));
        return true;
    }
    std::vector<Job> jobs;

private:
    Scheduler& clock_;
};

// How a socket's live video is shown: recorded by its RecordingView (the test hands over each
// first picture), or decoded from the fake SDK's streams by a HeadlessVideo per socket, as the
// headless station does (the test plays the camera's side of each stream).
enum class SocketVideo { Recorded, Decoded };

// A socket's view when its video is decoded: the lines go to its RecordingView (and to a
// TerminalView that prints nowhere), the live video to its own HeadlessVideo.
struct DecodedSocketView {
    DecodedSocketView(CameraSdk& sdk, Scheduler& clock, RecordingView& recorded, int socket)
        : video(sdk, clock, 0),
          terminal(sink.get(), {false, false, socket}, [] { return std::string(); }, &video),
          tee(terminal, recorded) {}
    struct Closer {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, Closer> sink{std::fopen("/dev/null", "w")};
    HeadlessVideo video;
    TerminalView terminal;
    StationViewTee tee;
};

struct SocketStation {
    TempDir dir;
    CTestLog log{dir / "TestLog", {}, [] { return std::time_t(1765800000); }};
    CVelmoraApp app;
    VirtualScheduler clock;
    DealerState dealer;
    RecordingView views[kMaxTestSockets];
    FakeCameraSdk sdk;
    ScriptedNet net;
    KeptRecords records;
    RecordingPrinter* printer = nullptr;
    PlayedWorker* worker = nullptr;
    std::vector<std::unique_ptr<DecodedSocketView>> decoded;  // by socket, with SocketVideo::Decoded
    std::unique_ptr<Station> station;
    bool ready = false;  // the workspace and the SDK started

    explicit SocketStation(int sockets, bool print = false, SocketVideo video = SocketVideo::Recorded) {
        if (video == SocketVideo::Decoded)
            for (int i = 0; i < sockets; ++i)
                decoded.push_back(std::make_unique<DecodedSocketView>(sdk, clock, views[i], i));
        StartupPlan plan;
        plan.workspace_root = dir / "ws";
        plan.locale = "zh_CN.UTF-8";
        plan.language_choice_path = dir / "language-choice";
        std::string error;
        const bool initialised = app.Init(plan, &error);

        StationParts parts;
        parts.sdk = &sdk;
        parts.net = &net;
        parts.results = &records;
        parts.testLog = &log;
        auto output = std::make_unique<RecordingPrinter>();
        printer = output.get();
        parts.labelOutput = std::move(output);
        parts.background = [this, print](Scheduler& s) -> std::unique_ptr<BackgroundRunner> {
            if (!print) return MakeInlineRunner(s);
            auto w = std::make_unique<PlayedWorker>(s);
            worker = w.get();
            return w;
        };
        StationHost host;
        host.socketView = [this](int socket) -> StationView& {
            if (size_t(socket) < decoded.size()) return decoded[size_t(socket)]->tee;
            return views[socket];
        };
        StationView& first = decoded.empty() ? static_cast<StationView&>(views[0]) : decoded[0]->tee;
        station = std::make_unique<Station>(app, clock, dealer, first, std::move(host),
                                            StationChoices{true, false, sockets}, std::move(parts));
        theTestConfig.name = "CamA";
        theTestConfig.Load();
        theTestConfig.Load();
        theTestConfig.uploadServer = 0;
        theTestConfig.enableAutoPrint = print ? 1 : 0;
        theTestConfig.enableFirmwareVerCheck = 0;
        theTestConfig.enableP2p = 0;
        theTestConfig.testTfCard = 0;
        theTestConfig.items.clear();
        clock.setTimerHandler([this](int id) { station->OnTimer(id); });
        ready = initialised && station->StartSdk();
    }
    ~SocketStation() {
        station.reset();
        clock.setTimerHandler({});
    }

    // SNA and SNB plugged, the start button pressed, both cameras picked up.
    void StartWithTwoCameras() {
        Plug("SNA", "192.168.1.201");
        Plug("SNB", "192.168.1.202");
        station->StartStopTest();
        clock.advance(300);
    }
    // A camera plugged in: it answers the search from now on.
    void Plug(const std::string& serial, const std::string& ip) {
        sdk.searchList.push_back({FakeCameraSdk::MakeRecord(serial, ip, "NVS-IPCAM-T31", "CID" + serial)});
        net.answering.insert(ip);
    }
    // The camera unplugged: no answer to the search or the echo probe.
    void Unplug(const std::string& serial) {
        for (auto it = sdk.searchList.begin(); it != sdk.searchList.end(); ++it)
            if (it->record.Serial() == serial) {
                net.answering.erase(it->record.Ip());
                sdk.searchList.erase(it);
                return;
            }
    }
    // The socket testing `serial`, -1 when none.
    int SocketOf(const std::string& serial) {
        for (int i = 0; i < station->SocketCount(); ++i)
            if (auto d = station->sequencer(i).CurrentDevice(); d && d->serial == serial) return i;
        return -1;
    }
    // The camera of socket `socket` accepts its login, shows its first picture and sends its
    // capabilities.
    // False when the socket has no camera or its video did not start.
    bool Answer(int socket) {
        auto d = station->sequencer(socket).CurrentDevice();
        if (!d) return false;
        sdk.EmitStatus(d->handle, 4, "");
        clock.runPosted();
        if (views[socket].firstFrame.empty()) return false;
        views[socket].firstFrame.back()();
        sdk.EmitAux(d->handle, 1020, "");
        clock.runPosted();
        return true;
    }
};

}  // namespace velmora::testing
