#pragma once
// Station: the one place where a test station is put together. It builds device access (the
// camera SDK, device table and list, discovery, the event relay), the sequencer with every step
// (factory settings, firmware, item player, report and authorisation, label printing, the manual
// buttons), the factory client and cloud-ID pool, the label printer and the test log, from the
// workspace and its deploy settings.
//
// The window, the headless station and `velmora manual` each build one and differ only in their
// StationHost: where the run's lines and message boxes go, the PTZ speed, what a manual button
// looks like, whether a dialog can ask for a dealer login. Tests and benchmarks build the same
// Station with fakes injected through StationParts.
#include <functional>
#include <memory>
#include <string>

#include "app/ini_settings.h"
#include "app/station_settings.h"
#include "label/label_output.h"
#include "server/factory_client.h"
#include "server/factory_service.h"

namespace velmora {

class BackgroundRunner;
class CTestLog;
class CVelmoraApp;
class CameraSdk;
class CloudIdPool;
class DeviceListModel;
class DeviceReporter;
class DeviceTable;
class Discovery;
class EventRelay;
class FactorySettingsStep;
class LabelPrinter;
class LineShipper;
class ManualCommands;
class ResultSink;
class Scheduler;
class Sequencer;
class StationNet;
class StationView;
struct DealerState;

// What differs between the front doors. Every function may be left empty.
struct StationHost {
    // PTZ slider position (1..); 3 when not given.
    std::function<int()> ptzSpeed;
    // A manual button's state in the window (enabled, shown); without a window every button is.
    std::function<bool(int control)> controlEnabled;
    std::function<bool(int control)> controlVisible;
    // The print button 1041 and the refresh button 1004, pressed by a keyboard shortcut.
    std::function<void()> printLabel;
    std::function<void()> refreshList;
    // The login dialog after a dealer token could not be renewed (see ReporterHost). Without it
    // the station stays logged out.
    std::function<void(std::function<void(bool logged_in)> done)> askDealerLogin;
    // The station logged in with the remembered dealer account on its own (before a report).
    std::function<void()> dealerLoggedIn;
    // The cloud-ID pool's figures changed (the window's panel, a headless line).
    std::function<void(int total, int used, int remaining)> poolFigures;
    // Copying the run records to the line store started failing or works again, with the line
    // to show. Called on the sender's thread: it may only print or post.
    std::function<void(bool failing, const std::string& line)> lineStoreStatus;
};

// The station's choices at construction: "自动出图" (1006) and "不登陆不打印标签" (1117). A window
// changes them later through the sequencer as its check boxes change.
struct StationChoices {
    bool autoVideo = false;
    bool noLoginNoPrint = false;
};

// Parts a test or benchmark injects; each left empty is the product's own.
struct StationParts {
    CameraSdk* sdk = nullptr;        // NetSdk (the camera SDK library)
    StationNet* net = nullptr;       // the system's echo probe and addresses
    CTestLog* testLog = nullptr;     // CTestLog::Instance()
    ResultSink* results = nullptr;   // the workspace's results store (Results/results.sqlite)
    std::unique_ptr<LabelOutput> labelOutput;  // the CUPS default queue
    std::unique_ptr<FactoryService> factory;   // libcurl to the deploy settings' factory server
    // The worker that HTTP and printing run on (a thread posting back to the clock).
    std::function<std::unique_ptr<BackgroundRunner>(Scheduler&)> background;
    // The factory client's diagnostics (raw answer bodies) are written to stderr; a console
    // that prints its own lines turns them off.
    bool factoryDiagnostics = true;
};

class Station {
public:
    Station(CVelmoraApp& app, Scheduler& clock, DealerState& dealer, StationView& view, StationHost host,
            StationChoices choices = {}, StationParts parts = {});
    ~Station();  // the worker ends first (a print gives up its wait), then the SDK is released
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Initialises the camera SDK and registers its callbacks with the relay. False when the SDK
    // does not start (no camera can be found then).
    bool StartSdk();
    // Discovery stops, every device is logged out, the callbacks are removed, the SDK released.
    // Also done by the destructor; a second call does nothing.
    void StopSdk();
    bool SdkStarted() const { return sdkStarted_; }

    // Every timer of the station.
    bool OnTimer(int timer_id);

    // The label designer's test prints: made on first use, to the CUPS default queue, with the
    // station's print lines.
    LabelPrinter& DesignerPrinter();

    CVelmoraApp& app() { return app_; }
    Scheduler& clock() { return clock_; }
    DealerState& dealer() { return dealer_; }
    CIniSettings& ini() { return ini_; }
    StationSettings& settings() { return settings_; }
    const FactoryEndpoint& endpoint() const { return endpoint_; }
    CameraSdk& sdk();
    DeviceTable& table();
    DeviceListModel& list();
    Discovery& discovery();
    EventRelay& relay();
    Sequencer& sequencer();
    FactorySettingsStep& factorySettings();
    DeviceReporter& reporter();
    ManualCommands& manual();
    LabelPrinter& labelPrinter();
    CloudIdPool& pool();
    // The worker HTTP and printing run on (jobs post their answers to the station thread).
    BackgroundRunner& background();
    // Where the run records are kept (the workspace's store unless one was injected).
    ResultSink* results();
    // The sender that copies them to the line store; null without deploy.ini ResultsServer.
    LineShipper* lineShipper();

private:
    struct Parts;
    CVelmoraApp& app_;
    Scheduler& clock_;
    DealerState& dealer_;
    CIniSettings ini_;
    StationSettings settings_;
    FactoryEndpoint endpoint_;
    std::unique_ptr<Parts> parts_;
    bool sdkStarted_ = false;
};

}  // namespace velmora
