#include "headless_station.h"

#include "background.h"
#include "current_template.h"
#include "custom_config.h"
#include "dealer_state.h"
#include "device_list_text_view.h"
#include "device_reporter.h"
#include "dealer_login.h"
#include "cloud_id_pool.h"
#include "factory_service.h"
#include "station_net.h"
#include "discovery.h"
#include "event_relay.h"
#include "factory_step.h"
#include "firmware_step.h"
#include "headless_video.h"
#include "ini_settings.h"
#include "item_player.h"
#include "label_outputs.h"
#include "label_print_step.h"
#include "net_sdk.h"
#include "scheduler.h"
#include "sequencer.h"
#include "station_settings.h"
#include "system_station_net.h"
#include "terminal_view.h"
#include "test_config.h"
#include "test_log.h"
#include "velmora_app.h"

namespace velmora {

namespace {

// --test: selects SERIAL's row as soon as it is listed and starts the test once.
class TestTrigger final : public DeviceListObserver {
public:
    TestTrigger(std::string serial, std::function<void(int row)> found)
        : serial_(std::move(serial)), found_(std::move(found)) {}
    void OnRowAdded(int row, const DeviceRow& data) override { Check(row, data); }
    void OnRowChanged(int row, const DeviceRow& data) override { Check(row, data); }
    bool fired() const { return fired_; }

private:
    void Check(int row, const DeviceRow& data) {
        if (fired_ || serial_.empty() || data.serial != serial_) return;
        fired_ = true;
        found_(row);
    }
    std::string serial_;
    std::function<void(int)> found_;
    bool fired_ = false;
};

}  // namespace

struct HeadlessStation::Impl {
    Impl(CVelmoraApp& app_, Scheduler& scheduler_, DealerState& dealer_, const StationSettings& settings,
         std::FILE* out_, std::FILE* info_out, Options options_)
        : app(app_),
          scheduler(scheduler_),
          dealer(dealer_),
          out(out_),
          options(std::move(options_)),
          ini(app.ws.DataDir + "config.ini"),
          accounts(ini, app.deploy),
          table(sdk, accounts, locks),
          listView(out_),
          video(sdk, scheduler_, settings.decodeMode == 1 ? 1 : 0),
          view(info_out, {options.json, options.colour}, [this] { return CurrentSerial(); }, &video),
          background(MakeThreadRunner(scheduler_)),
          seq(SequencerParts{scheduler_, sdk, view, theTestConfig, dealer_, *background, CTestLog::Instance(),
                             table, list, net},
              SequencerOptions{options.autoVideo, settings.noLoginNoPrint == 1,
                               [this] { return WriteDeviceConfigFile(theCustomConfig, app.ws.DataDir); }}),
          disc(sdk, scheduler_, table, list, accounts, seq, view, net),
          relay(scheduler_, [this] { return seq.CurrentDevice(); }),
          trigger(options.testSerial, [this](int row) { OnTestCameraListed(row); }),
          ptzSpeed(StationSettings::PtzSliderPosition(settings.ptzSpeed)),
          storedTemplate(settings.testFormName) {
        list.AddObserver(&listView);
        list.AddObserver(&trigger);
        seq.SetDiscovery(&disc);
        WireSteps();
        ConnectRelay(relay, seq);
        seq.SetObserver({[this](int fails) {
                             // A camera that lost its connection is released shortly after; its
                             // end line is no pass.
                             if (scheduler.isRunning(TimerId(Timer::Release))) return;
                             endedFails = fails;
                             if (videoVerdict) RunOver(fails == 0 && videoPassed ? kExitOk : kExitFailed, nullptr);
                         },
                         [this] { RunOver(kExitFailed, "the camera was released before the end of its test"); },
                         [this] { RunOver(kExitFailed, "the test was stopped before its end"); },
                         [this](bool passed) {
                             videoVerdict = true;
                             videoPassed = passed;
                             // The end line may come before the 14 s of the video wait are over;
                             // the run is judged once both are in.
                             if (endedFails >= 0) RunOver(endedFails == 0 && passed ? kExitOk : kExitFailed, nullptr);
                         }});
    }

    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitRefused = 2;

    // The product's steps.
    void WireSteps() {
        SequencerSteps steps;
        auto factoryStep = std::make_unique<FactorySettingsStep>(seq);
        FactorySettingsStep* settingsStep = factoryStep.get();
        steps.factory = std::move(factoryStep);
        steps.firmware = std::make_unique<FirmwareUpgradeStep>(seq, app.ws.FirmwareDir, app.ws.DataDir);
        steps.items = std::make_unique<AutoItemPlayer>(seq, [this] { return ptzSpeed; });
        steps.label = std::make_unique<DeviceLabelPrinter>(seq, *labelOutput, [this] { return app.appLink; });
        ReporterHost host;
        host.stationMac = [] {
            std::string mac;
            return GetLocalMac(mac) ? mac : std::string();
        };
        host.fgAccount = [this] { return app.FGAccount; };
        // No dialog without a window: a dealer whose token cannot be renewed stays logged out.
        steps.report = std::make_unique<DeviceReporter>(seq, *factory, *cloudPool, std::move(host));
        // The window's pool panel, as a line whenever the figures change.
        cloudPool->SetListener([this](const CloudIdFigures& f) {
            std::fprintf(out, "cloud-ID pool: total %d, used %d, remaining %d\n", f.total, f.used, f.remaining);
            std::fflush(out);
        });
        // A report that waits for the SIM number goes on when the 4G answer brings it.
        ReportStep* reportStep = steps.report.get();
        settingsStep->SetContinueReport([reportStep] { reportStep->ReportCurrentDevice(0); });
        seq.SetSteps(std::move(steps));
    }

    // The client's diagnostics would interleave raw answer bodies with the printed lines.
    FactoryEndpoint QuietEndpoint() const {
        FactoryEndpoint e = FactoryEndpointFrom(app.deploy);
        e.diagnostics = nullptr;
        return e;
    }

    std::string CurrentSerial() const {
        auto d = seq.CurrentDevice();
        return d ? d->serial : std::string();
    }

    // Posted, so the test starts after the collection pass that listed the camera.
    void OnTestCameraListed(int row) {
        scheduler.post([this, row] {
            if (finishedCalled) return;
            list.SelectRow(row);
            seq.StartStopTest();
            if (!seq.Running()) Finish(kExitRefused, "the test did not start");
        });
    }

    // A --test run ends at the end line, a release or a stop; the run is then stopped as the
    // button would (camera logged out) and the program told its exit code.
    void RunOver(int code, const char* why) {
        if (options.testSerial.empty() || finishedCalled) return;
        scheduler.post([this, code, why] {
            if (finishedCalled) return;
            if (why) std::fprintf(stderr, "velmora: %s %s\n", options.testSerial.c_str(), why);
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
    DealerState& dealer;
    std::FILE* out;
    Options options;
    CIniSettings ini;
    IniDeviceAccountSource accounts;
    NetSdk sdk;
    NamedLockRegistry locks;
    DeviceTable table;
    DeviceListModel list;
    DeviceListTextView listView;
    SystemStationNet net;
    HeadlessVideo video;
    TerminalView view;
    // The CUPS default queue, waiting for each job as long as deploy.ini says.
    std::unique_ptr<LabelOutput> labelOutput = MakeCupsLabelOutput({}, app.deploy.PrintJobWait());
    std::unique_ptr<BackgroundRunner> background;
    std::unique_ptr<FactoryService> factory = MakeFactoryService(QuietEndpoint());
    std::unique_ptr<CloudIdPool> cloudPool = std::make_unique<CloudIdPool>(*factory, *background);
    Sequencer seq;
    Discovery disc;
    EventRelay relay;
    TestTrigger trigger;
    int ptzSpeed;
    std::string storedTemplate;
    std::function<void(int)> finished;
    bool finishedCalled = false;
    bool started = false;
    int endedFails = -1;  // failCount at the end line; -1 before it
    bool videoVerdict = false;
    bool videoPassed = false;
};

HeadlessStation::HeadlessStation(CVelmoraApp& app, Scheduler& scheduler, DealerState& dealer,
                                 const StationSettings& settings, std::FILE* out, std::FILE* info_out,
                                 Options options)
    : impl_(std::make_unique<Impl>(app, scheduler, dealer, settings, out, info_out, std::move(options))) {}

HeadlessStation::~HeadlessStation() {
    Impl& m = *impl_;
    if (m.started && m.seq.Running()) m.seq.StartStopTest();
    // The worker's job may be printing with a step's objects: it ends before they go, without
    // waiting out a slow printer.
    m.labelOutput->Interrupt();
    m.background.reset();
    if (!m.started) return;
    m.video.StopAll();
    m.disc.StopSearch();
    m.table.ClearDevices();
    m.sdk.SetStatusEventCallBack(nullptr, nullptr);
    m.sdk.SetAUXResponseCallBack(nullptr, nullptr);
    m.sdk.SetFactoryCallBack(nullptr, nullptr);
    m.sdk.Cleanup();
}

void HeadlessStation::SetFinished(std::function<void(int)> finished) { impl_->finished = std::move(finished); }

bool HeadlessStation::Start() {
    Impl& m = *impl_;
    if (m.started) return true;
    theTestConfig.setTemplateDir(m.app.ws.TestFormDir);
    const TemplateLoad loaded = LoadStartTemplate(theTestConfig, m.storedTemplate);
    std::fprintf(m.out, "%s\n", TemplateLoadText(theTestConfig, loaded).c_str());
    std::fflush(m.out);
    theTestConfig.advancedAccount = m.dealer.advanced ? 1 : 0;

    if (m.sdk.Init() != 0) {
        std::fprintf(stderr, "velmora: the camera SDK did not start; no cameras will be found\n");
        return false;
    }
    m.started = true;
    m.relay.Register(m.sdk);
    if (m.options.autoVideo) {
        // Without a button to press, --auto-video starts the run at once; the stored choice
        // alone keeps the station idle as before.
        if (m.options.startAutoRun) m.seq.StartStopTest();
        return true;
    }
    m.listView.PrintHeader();
    m.disc.StartSearch();
    return true;
}

void HeadlessStation::OnTimer(int timer_id) {
    if (impl_->started) impl_->seq.OnTimer(timer_id);
}

void HeadlessStation::GiveUpWaiting(double seconds) {
    Impl& m = *impl_;
    if (m.options.testSerial.empty() || m.trigger.fired() || m.finishedCalled) return;
    std::fprintf(stderr, "velmora: camera %s was not found within %g s\n", m.options.testSerial.c_str(), seconds);
    m.Finish(kExitCameraNotFound, nullptr);
}

void HeadlessStation::StopRunning() {
    if (impl_->seq.Running()) impl_->seq.StartStopTest();
}

}  // namespace velmora
