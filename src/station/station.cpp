#include "station/station.h"

#include <algorithm>
#include <filesystem>

#include "app/background.h"
#include "app/socket_clock.h"
#include "app/station_net.h"
#include "app/test_log.h"
#include "app/velmora_app.h"
#include "custom/custom_config.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "device/named_lock.h"
#include "device/net_sdk.h"
#include "device/system_station_net.h"
#include "label/print/label_outputs.h"
#include "results/line/line_address.h"
#include "results/line/line_shipper.h"
#include "results/results_store.h"
#include "run/current_template.h"
#include "run/device_reporter.h"
#include "run/factory_step.h"
#include "run/firmware_step.h"
#include "run/item_player.h"
#include "run/label_print_step.h"
#include "run/manual_commands.h"
#include "run/sequencer.h"
#include "run/socket_board.h"
#include "run/test_config.h"
#include "server/cloud_id_pool.h"
#include "server/dealer_login.h"
#include "server/dealer_state.h"
#include "server/factory_answer.h"
#include "server/factory_service.h"

namespace velmora {

namespace {

constexpr int kDefaultPtzSpeed = 3;

FactoryEndpoint EndpointFor(const DeploySettings& deploy, bool diagnostics) {
    FactoryEndpoint e = FactoryEndpointFrom(deploy);
    if (!diagnostics) e.diagnostics = nullptr;
    return e;
}

// The workspace's results store. Its full check runs while the file is small enough to be read
// in a moment; a bigger store relies on SQLite's own checks as it is written.
std::unique_ptr<ResultsStore> OpenResults(const std::string& path) {
    constexpr std::uintmax_t kCheckedUpTo = 64u << 20;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    ResultsStore::Options options;
    options.checkIntegrity = ec || size <= kCheckedUpTo;
    return std::make_unique<ResultsStore>(path, options);
}

// The sender to the deploy settings' line store, when one is set and the records are the
// workspace's own. An address that cannot be used is said once and nothing is sent: the runs
// wait in the store until it is fixed.
std::unique_ptr<LineShipper> MakeLineShipper(const DeploySettings& deploy, const ResultsStore* store, StationView& view,
                                             const StationHost& host) {
    if (deploy.ResultsServer.empty() || !store) return nullptr;
    const LineAddress address = CheckLineAddress(deploy.ResultsServer);
    if (address.hadPassword)
        view.MessageBox(PasswordRemovedNotice("the results server's address (deploy.ini ResultsServer or --results-server)"),
                        "Velmora");
    if (!address.error.empty()) {
        view.MessageBox(address.error + " (deploy.ini ResultsServer): the runs stay on this station until it is fixed",
                        "Velmora");
        return nullptr;
    }
    ShipperOptions options;
    options.storePath = store->path();
    options.url = address.url;
    options.password = deploy.ResultsServerPassword;
    options.migrate = deploy.ResultsServerMigrateAllowed();
    return std::make_unique<LineShipper>(std::move(options), host.lineStoreStatus);
}

std::string StationMac() {
    std::string mac;
    return GetLocalMac(mac) ? mac : std::string();
}

}  // namespace

// One test socket: its clock (its own block of timer numbers), its run and that run's steps.
struct StationSocket {
    StationSocket(Scheduler& clock_, int socket, const SequencerParts& shared, SequencerOptions options)
        : clock(clock_, socket), seq(WithClock(shared, clock), std::move(options)) {}

    static SequencerParts WithClock(SequencerParts parts, Scheduler& clock) {
        return SequencerParts{clock,        parts.sdk,      parts.view,  parts.config, parts.dealer, parts.background,
                              parts.testLog, parts.table,   parts.list,  parts.net,    parts.results};
    }

    SocketClock clock;
    Sequencer seq;
    // Owned by the sequencer's steps.
    FactorySettingsStep* factorySettings = nullptr;
    LabelPrinter* labelPrinter = nullptr;
    DeviceReporter* reporter = nullptr;
    ManualCommands* manual = nullptr;
};

// Members in the order they are built; each one is built from those above it. The worker
// (`background`) is declared after what its jobs use (label output, factory service, steps are
// owned by the sequencers, which are declared after the worker but reset before it, see
// ~Station).
struct Station::Parts {
    Parts(Station& s, StationView& view, StationHost host_, StationChoices choices, StationParts injected)
        : host(std::move(host_)),
          ownSdk(injected.sdk ? nullptr : std::make_unique<NetSdk>()),
          sdk(injected.sdk ? *injected.sdk : *ownSdk),
          ownNet(injected.net ? nullptr : std::make_unique<SystemStationNet>()),
          net(injected.net ? *injected.net : *ownNet),
          accounts(s.ini_, s.app_.deploy),
          table(sdk, accounts, locks),
          labelOutput(injected.labelOutput ? std::move(injected.labelOutput)
                                           : MakeDeployedLabelOutput(s.app_.deploy)),
          factory(injected.factory ? std::move(injected.factory) : MakeFactoryService(s.endpoint_)),
          background(injected.background ? injected.background(s.clock_) : MakeThreadRunner(s.clock_)),
          pool(*factory, *background),
          ownResults(injected.results ? nullptr : OpenResults(ResultsStorePath(s.app_.ws))),
          results(injected.results ? injected.results : ownResults.get()),
          sockets(MakeSockets(s, view, injected.testLog ? *injected.testLog : CTestLog::Instance(), choices)),
          board(sockets.size() > 1 ? std::make_unique<SocketBoard>(Runs()) : nullptr),
          disc(sdk, s.clock_, table, list, accounts, DiscoveryHostOf(), board ? board->PickupView() : view, net),
          relay(s.clock_, DeviceLookup()) {
        for (auto& socket : sockets) WireSteps(s, *socket);
        if (board) {
            board->SetDiscovery(&disc);
            for (auto& socket : sockets) socket->seq.SetSearchRestart([b = board.get()] { b->RestartSearch(); });
            ConnectRelay(relay, *board, disc);
        } else {
            sockets.front()->seq.SetDiscovery(&disc);
            ConnectRelay(relay, sockets.front()->seq);
        }
        // A results file that could not be used was moved aside; the operator hears where.
        if (ownResults && !ownResults->Opened().empty()) view.MessageBox(ownResults->Opened(), "Velmora");
        if (ownResults && ownResults->Usable()) shipper = MakeLineShipper(s.app_.deploy, ownResults.get(), view, host);
        if (host.poolFigures)
            pool.SetListener([f = host.poolFigures](const CloudIdFigures& c) { f(c.total, c.used, c.remaining); });
    }

    // Socket 0 sees the station's view; the others the host's view of each (one socket without).
    std::vector<std::unique_ptr<StationSocket>> MakeSockets(Station& s, StationView& view, CTestLog& testLog,
                                                            StationChoices choices) {
        const int count = host.socketView ? std::clamp(choices.sockets, 1, kMaxTestSockets) : 1;
        std::vector<std::unique_ptr<StationSocket>> made;
        for (int i = 0; i < count; ++i) {
            StationView& socketView = i == 0 ? view : host.socketView(i);
            made.push_back(std::make_unique<StationSocket>(
                s.clock_, i,
                SequencerParts{s.clock_, sdk, socketView, theTestConfig, s.dealer_, *background, testLog, table, list,
                               net, results},
                SequencerOptions{choices.autoVideo, choices.noLoginNoPrint,
                                 [&app = s.app_] { return WriteDeviceConfigFile(theCustomConfig, app.ws.DataDir); },
                                 RecordStation{s.app_.deploy.StationName(), VELMORA_VERSION, i},
                                 s.app_.deploy.AnswerLimitsMs(), count > 1}));
        }
        return made;
    }

    // The camera an SDK event is for: with one socket its camera (the run checks the handle
    // where it matters), with several the one whose session has the event's handle.
    EventRelay::DeviceForHandleFn DeviceLookup() {
        if (!board) return [this](int) { return sockets.front()->seq.CurrentDevice(); };
        return [this](int handle) {
            Sequencer* socket = board->SocketOfHandle(handle);
            return socket ? socket->CurrentDevice() : nullptr;
        };
    }

    std::vector<Sequencer*> Runs() const {
        std::vector<Sequencer*> runs;
        for (const auto& socket : sockets) runs.push_back(&socket->seq);
        return runs;
    }

    DiscoveryHost& DiscoveryHostOf() {
        if (board) return *board;
        return sockets.front()->seq;
    }

    StationSocket& At(int socket) { return *sockets.at(static_cast<size_t>(socket)); }

    int PtzSpeed() const { return host.ptzSpeed ? host.ptzSpeed() : kDefaultPtzSpeed; }

    // Every step of a socket's run, each built once, here.
    void WireSteps(Station& s, StationSocket& socket) {
        CVelmoraApp& app = s.app_;
        Sequencer& seq = socket.seq;
        SequencerSteps steps;
        // A 4G answer that brings the SIM number a report waits for continues that report.
        auto factoryStep = std::make_unique<FactorySettingsStep>(seq, [&socket] {
            if (socket.reporter) socket.reporter->ReportCurrentDevice(DeviceReporter::kOperator);
        });
        socket.factorySettings = factoryStep.get();
        steps.factory = std::move(factoryStep);
        steps.firmware = std::make_unique<FirmwareUpgradeStep>(seq, app.ws.FirmwareDir, app.ws.DataDir,
                                                               app.deploy.UpgradeRebootWait());
        steps.items = std::make_unique<AutoItemPlayer>(seq, [this] { return PtzSpeed(); });
        // Every socket prints on the one label output through the one worker: a job at a time,
        // in the order the runs reached their label.
        auto label = std::make_unique<DeviceLabelPrinter>(seq, *labelOutput, [&app] { return app.appLink; });
        socket.labelPrinter = label.get();
        steps.label = std::move(label);

        ReporterHost reporterHost;
        reporterHost.stationMac = StationMac;
        reporterHost.fgAccount = [&s] { return s.settings_.FGAccount; };
        reporterHost.askDealerLogin = host.askDealerLogin;
        reporterHost.rememberedAccount = [&s] { return ReadRememberedAccount(s.ini_); };
        reporterHost.loggedIn = [&app, told = host.dealerLoggedIn](const LoginAnswer& answer) {
            if (!answer.appLink.empty() && !answer.appName.empty()) {
                app.appName = answer.appName;
                app.appLink = answer.appLink;
            }
            if (told) told();
        };
        reporterHost.keepPendingReport = [this, &seq](PendingReport report) {
            report.recordId = seq.Record().recordId;
            return results && results->KeepPendingReport(report);
        };
        reporterHost.reportDone = [this](const std::string& serial) {
            if (results) results->DropPendingReport(serial);
        };
        auto reporterStep = std::make_unique<DeviceReporter>(seq, *factory, pool, std::move(reporterHost));
        socket.reporter = reporterStep.get();
        steps.report = std::move(reporterStep);

        ManualCommands::Hooks hooks;
        hooks.ptzSpeed = [this] { return PtzSpeed(); };
        hooks.enabled = host.controlEnabled;
        hooks.visible = host.controlVisible;
        hooks.networkCheck = [f = socket.factorySettings](bool wifi) { f->StartManualNetworkCheck(wifi); };
        hooks.printLabel = host.printLabel;
        hooks.refreshList = host.refreshList;
        auto manualStep = std::make_unique<ManualCommands>(seq, std::move(hooks));
        socket.manual = manualStep.get();
        steps.manual = std::move(manualStep);
        seq.SetSteps(std::move(steps));
    }

    StationHost host;
    std::unique_ptr<CameraSdk> ownSdk;
    CameraSdk& sdk;
    std::unique_ptr<StationNet> ownNet;
    StationNet& net;
    IniDeviceAccountSource accounts;
    NamedLockRegistry locks;
    DeviceTable table;
    DeviceListModel list;
    std::unique_ptr<LabelOutput> labelOutput;
    std::unique_ptr<FactoryService> factory;
    std::unique_ptr<BackgroundRunner> background;
    CloudIdPool pool;
    std::unique_ptr<ResultsStore> ownResults;
    ResultSink* results;
    std::unique_ptr<LineShipper> shipper;
    std::vector<std::unique_ptr<StationSocket>> sockets;
    std::unique_ptr<SocketBoard> board;
    Discovery disc;
    EventRelay relay;
    // The label designer's test prints (made on first use).
    std::unique_ptr<LabelOutput> designerOutput;
    std::unique_ptr<DeviceLabelPrinter> designerPrinter;
};

Station::Station(CVelmoraApp& app, Scheduler& clock, DealerState& dealer, StationView& view, StationHost host,
                 StationChoices choices, StationParts parts)
    : app_(app),
      clock_(clock),
      dealer_(dealer),
      ini_(app.ws.DataDir + "config.ini"),
      endpoint_(EndpointFor(app.deploy, parts.factoryDiagnostics)) {
    settings_.Read(ini_);
    theTestConfig.setTemplateDir(app.ws.TestFormDir);
    parts_ = std::make_unique<Parts>(*this, view, std::move(host), choices, std::move(parts));
}

Station::~Station() {
    Parts& p = *parts_;
    if (sdkStarted_ && Running()) StartStopTest();
    // A job still on the worker (a report, the pool figures, a print) uses the factory service,
    // the label output and the steps: it ends before they go. A print waiting for the printer
    // gives up its wait first, so closing does not wait for a slow printer.
    p.labelOutput->Interrupt();
    if (p.designerOutput) p.designerOutput->Interrupt();
    p.background.reset();
    StopSdk();
}

bool Station::StartSdk() {
    if (sdkStarted_) return true;
    if (parts_->sdk.Init() != 0) return false;
    sdkStarted_ = true;
    parts_->relay.Register(parts_->sdk);
    return true;
}

void Station::StopSdk() {
    if (!sdkStarted_) return;
    sdkStarted_ = false;
    Parts& p = *parts_;
    p.disc.StopSearch();
    p.table.ClearDevices();
    p.sdk.SetStatusEventCallBack(nullptr, nullptr);
    p.sdk.SetAUXResponseCallBack(nullptr, nullptr);
    p.sdk.SetFactoryCallBack(nullptr, nullptr);
    p.sdk.Cleanup();
}

bool Station::OnTimer(int timer_id) {
    Parts& p = *parts_;
    if (!p.board) return p.sockets.front()->seq.OnTimer(timer_id);
    if (p.disc.OnTimer(timer_id)) return true;
    const int socket = SocketOfTimer(timer_id);
    if (socket < SocketCount()) return p.At(socket).seq.OnTimer(SocketTimer(timer_id));
    clock_.kill(timer_id);  // no timer runs without a handler
    return false;
}

void Station::StartStopTest() {
    Parts& p = *parts_;
    if (p.board)
        p.board->StartStopAll();
    else
        p.sockets.front()->seq.StartStopTest();
}

bool Station::Running() const {
    const Parts& p = *parts_;
    return p.board ? p.board->Running() : p.sockets.front()->seq.Running();
}

LabelPrinter& Station::DesignerPrinter() {
    Parts& p = *parts_;
    if (!p.designerPrinter) {
        p.designerOutput = MakeDeployedLabelOutput(app_.deploy);
        p.designerPrinter =
            std::make_unique<DeviceLabelPrinter>(sequencer(), *p.designerOutput, [this] { return app_.appLink; });
    }
    return *p.designerPrinter;
}

CameraSdk& Station::sdk() { return parts_->sdk; }
DeviceTable& Station::table() { return parts_->table; }
DeviceListModel& Station::list() { return parts_->list; }
Discovery& Station::discovery() { return parts_->disc; }
EventRelay& Station::relay() { return parts_->relay; }
int Station::SocketCount() const { return static_cast<int>(parts_->sockets.size()); }
Sequencer& Station::sequencer(int socket) { return parts_->At(socket).seq; }
SocketBoard* Station::board() { return parts_->board.get(); }
FactorySettingsStep& Station::factorySettings(int socket) { return *parts_->At(socket).factorySettings; }
DeviceReporter& Station::reporter(int socket) { return *parts_->At(socket).reporter; }
ManualCommands& Station::manual(int socket) { return *parts_->At(socket).manual; }
LabelPrinter& Station::labelPrinter(int socket) { return *parts_->At(socket).labelPrinter; }
ResultSink* Station::results() { return parts_->results; }
LineShipper* Station::lineShipper() { return parts_->shipper.get(); }
CloudIdPool& Station::pool() { return parts_->pool; }
BackgroundRunner& Station::background() { return *parts_->background; }

}  // namespace velmora
