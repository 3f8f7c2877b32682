#include "cli/headless_station.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/scheduler.h"
#include "app/station_settings.h"
#include "app/timers.h"
#include "app/velmora_app.h"
#include "results/line/line_shipper.h"
#include "device/device_base.h"
#include "device/device_list_model.h"
#include "device/device_list_text_view.h"
#include "device/discovery.h"
#include "device/net_sdk.h"
#include "run/current_template.h"
#include "run/run_recorder.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "server/dealer_state.h"
#include "station/headless_video.h"
#include "station/serial_listed.h"
#include "station/station.h"
#include "station/terminal_view.h"

namespace velmora {
namespace {

// The longest an ending program waits for the line store to take its last runs.
constexpr std::chrono::milliseconds kLineStoreFlushLimit{3000};

}  // namespace

struct HeadlessStation::Impl {
    Impl(CVelmoraApp& app_, Scheduler& scheduler_, DealerState& dealer_, const StationSettings& settings,
         std::FILE* out_, std::FILE* info_out, Options options_)
        : app(app_),
          scheduler(scheduler_),
          out(out_),
          options(std::move(options_)),
          listView(out_),
          sockets(SocketsFor(options)),
          video(sdk, scheduler_, DecodeMode(settings)),
          view(info_out, Format(0), [this] { return CurrentSerial(0); }, &video),
          socketVideos(MakeSocketVideos(settings)),
          socketViews(MakeSocketViews(info_out)),
          station(app_, scheduler_, dealer_, view, Host(settings),
                  StationChoices{options.autoVideo, settings.noLoginNoPrint == 1, sockets}, Injected()),
          seq(station.sequencer()),
          trigger(options.testSerial, [this](int row) { OnTestCameraListed(row); }),
          storedTemplate(settings.testFormName) {
        station.list().AddObserver(&listView);
        station.list().AddObserver(&trigger);
        for (int i = 0; i < station.SocketCount(); ++i) {
            RunObserver observer;
            observer.finished = [this](const RunRecord& record) { OnRecord(record); };
            station.sequencer(i).SetObserver(std::move(observer));
        }
    }
    ~Impl() {
        station.list().RemoveObserver(&trigger);
        station.list().RemoveObserver(&listView);
    }

    static constexpr int kExitRefused = 2;

    // Several cameras at once only in auto-video mode; --test and manual mode test one.
    static int SocketsFor(const Options& o) { return o.autoVideo && o.testSerial.empty() ? std::max(o.sockets, 1) : 1; }
    static int DecodeMode(const StationSettings& settings) { return settings.decodeMode == 1 ? 1 : 0; }
    TerminalView::Format Format(int socket) const {
        return {options.json, options.colour, sockets > 1 ? socket : -1};
    }
    // Sockets 1, 2, ...: each its own video and lines (socket 0 has `video` and `view`).
    std::vector<std::unique_ptr<HeadlessVideo>> MakeSocketVideos(const StationSettings& settings) {
        std::vector<std::unique_ptr<HeadlessVideo>> made;
        for (int i = 1; i < sockets; ++i) made.push_back(std::make_unique<HeadlessVideo>(sdk, scheduler, DecodeMode(settings)));
        return made;
    }
    std::vector<std::unique_ptr<TerminalView>> MakeSocketViews(std::FILE* info_out) {
        std::vector<std::unique_ptr<TerminalView>> made;
        for (int i = 1; i < sockets; ++i)
            made.push_back(std::make_unique<TerminalView>(info_out, Format(i), [this, i] { return CurrentSerial(i); },
                                                          socketVideos[static_cast<size_t>(i - 1)].get()));
        return made;
    }
    TerminalView& ViewOf(int socket) {
        return socket <= 0 || socket >= sockets ? view : *socketViews[static_cast<size_t>(socket - 1)];
    }

    // Without a window: no buttons to look at and no dialog (a dealer whose token cannot be
    // renewed stays logged out); the pool panel is a line whenever the figures change.
    StationHost Host(const StationSettings& settings) {
        StationHost host;
        host.socketView = [this](int socket) -> StationView& { return ViewOf(socket); };
        host.ptzSpeed = [speed = StationSettings::PtzSliderPosition(settings.ptzSpeed)] { return speed; };
        host.poolFigures = [this](int total, int used, int remaining) {
            std::fprintf(out, "cloud-ID pool: total %d, used %d, remaining %d\n", total, used, remaining);
            std::fflush(out);
        };
        // From the sender's thread: one whole line in one call, so it never splits another.
        host.lineStoreStatus = [out = out](bool failing, const std::string& line) {
            std::fprintf(out, "line store %s: %s\n", failing ? "failing" : "working", line.c_str());
            std::fflush(out);
        };
        return host;
    }

    // The headless video decodes from this station's SDK, so the station uses the same one.
    StationParts Injected() {
        StationParts parts;
        parts.sdk = &sdk;
        parts.factoryDiagnostics = false;
        return parts;
    }

    std::string CurrentSerial(int socket) {
        auto d = station.sequencer(socket).CurrentDevice();
        return d ? d->serial : std::string();
    }

    // Posted, so the test starts after the collection pass that listed the camera.
    void OnTestCameraListed(int row) {
        scheduler.post([this, row] {
            if (finishedCalled) return;
            station.list().SelectRow(row);
            seq.StartStopTest();
            if (!seq.Running()) Finish(kExitRefused, "the test did not start");
        });
    }

    // Every camera's run ends with its verdict, read from its record. A --test run is then
    // stopped as the button would (camera logged out) and the program told the exit code the
    // record gives. In auto-video mode the line goes on; a camera whose run could not go on (a
    // refused account, a lost camera) is also said on standard error, for whoever watches it.
    void OnRecord(const RunRecord& record) {
        const int code = ExitCodeFor(record);
        ViewOf(record.socket).Verdict(record, code);
        std::string why;
        if (record.outcome == Outcome::Error || record.outcome == Outcome::Aborted) {
            why = record.firstFailure ? record.firstFailure->text : OutcomeName(record.outcome);
            if (record.lost) why += " (the camera was lost)";
        }
        if (options.testSerial.empty()) {
            if (!why.empty()) {
                const std::string socket = sockets > 1 ? "socket " + std::to_string(record.socket) + ": " : "";
                std::fprintf(stderr, "velmora: %s%s: %s: %s\n", socket.c_str(), record.serial.c_str(),
                             OutcomeName(record.outcome), why.c_str());
                std::fflush(stderr);
            }
            return;
        }
        RunOver(code, why);
    }

    void RunOver(int code, std::string why) {
        if (options.testSerial.empty() || finishedCalled) return;
        scheduler.post([this, code, why] {
            if (finishedCalled) return;
            if (!why.empty()) std::fprintf(stderr, "velmora: %s: %s\n", options.testSerial.c_str(), why.c_str());
            Finish(code, nullptr);
        });
    }

    void Finish(int code, const char* why) {
        if (finishedCalled) return;
        finishedCalled = true;
        if (why) std::fprintf(stderr, "velmora: %s: %s\n", options.testSerial.c_str(), why);
        if (seq.Running()) seq.StartStopTest();
        if (finished) finished(code);
    }

    CVelmoraApp& app;
    Scheduler& scheduler;
    std::FILE* out;
    Options options;
    NetSdk sdk;
    DeviceListTextView listView;
    int sockets;
    HeadlessVideo video;
    TerminalView view;
    std::vector<std::unique_ptr<HeadlessVideo>> socketVideos;
    std::vector<std::unique_ptr<TerminalView>> socketViews;
    Station station;
    Sequencer& seq;
    SerialListed trigger;
    std::string storedTemplate;
    std::function<void(int)> finished;
    bool finishedCalled = false;
};

HeadlessStation::HeadlessStation(CVelmoraApp& app, Scheduler& scheduler, DealerState& dealer,
                                 const StationSettings& settings, std::FILE* out, std::FILE* info_out,
                                 Options options)
    : impl_(std::make_unique<Impl>(app, scheduler, dealer, settings, out, info_out, std::move(options))) {}

HeadlessStation::~HeadlessStation() {
    Impl& m = *impl_;
    if (m.station.SdkStarted()) {
        if (m.station.Running()) m.station.StartStopTest();
        m.video.Stop();
        for (auto& video : m.socketVideos) video->Stop();
        m.sdk.StopAllRealPlay();  // shutdown: nothing plays on
    }
    // The last run's end goes to the line store before the program ends, when the server takes
    // it; one that is away costs no wait.
    if (LineShipper* shipper = m.station.lineShipper()) shipper->Flush(kLineStoreFlushLimit);
}

void HeadlessStation::SetFinished(std::function<void(int)> finished) { impl_->finished = std::move(finished); }

bool HeadlessStation::Start() {
    Impl& m = *impl_;
    if (m.station.SdkStarted()) return true;
    const TemplateLoad loaded = LoadStartTemplate(theTestConfig, m.storedTemplate);
    if (const std::string fallback = StoredTemplateFallbackText(theTestConfig, m.storedTemplate); !fallback.empty())
        std::fprintf(m.out, "%s\n", fallback.c_str());
    std::fprintf(m.out, "%s\n", TemplateLoadText(theTestConfig, loaded).c_str());
    std::fflush(m.out);
    theTestConfig.advancedAccount = m.station.dealer().advanced ? 1 : 0;

    if (!m.station.StartSdk()) {
        std::fprintf(stderr, "velmora: the camera SDK did not start; no cameras will be found\n");
        return false;
    }
    if (m.options.autoVideo) {
        // Without a button to press, --auto-video starts the run at once; the stored choice
        // alone keeps the station idle as before.
        if (m.options.startAutoRun) m.station.StartStopTest();
        return true;
    }
    m.listView.PrintHeader();
    m.station.discovery().StartSearch();
    return true;
}

void HeadlessStation::OnTimer(int timer_id) {
    if (impl_->station.SdkStarted()) impl_->station.OnTimer(timer_id);
}

void HeadlessStation::GiveUpWaiting(double seconds) {
    Impl& m = *impl_;
    if (m.options.testSerial.empty() || m.trigger.fired() || m.finishedCalled) return;
    std::fprintf(stderr, "velmora: camera %s was not found within %g s\n", m.options.testSerial.c_str(), seconds);
    m.Finish(kExitCameraNotFound, nullptr);
}

void HeadlessStation::StopRunning() {
    if (impl_->station.Running()) impl_->station.StartStopTest();
}

}  // namespace velmora
