/*
 * Joins the camera SDK, the device table, the device list and discovery into a camera list on the
 * terminal. Impl owns these parts; Start brings up the SDK, connects its callbacks and, in manual
 * mode, begins the search, after which the station's timers drive discovery through OnTimer. Rows
 * are printed by a text view that observes the list. The destructor takes things down in a fixed
 * order, and only if Start succeeded.
 */
#include "headless_devices.h"

#include "device_list_text_view.h"
#include "discovery.h"
#include "event_relay.h"
#include "ini_settings.h"
#include "net_sdk.h"
#include "system_station_net.h"
#include "velmora_app.h"

namespace velmora {

namespace {

// The station state device access sees while no test engine runs: manual mode, no test, no
// current device; information lines and boxes go to the terminal.
class TerminalHost final : public DiscoveryHost {
public:
    TerminalHost(std::FILE* out, bool auto_video) : out_(out), auto_video_(auto_video) {}
    bool AutoVideo() const override { return auto_video_; }
    bool Running() const override { return false; }
    std::shared_ptr<CDeviceBase> CurrentDevice() const override { return current_; }
    // Kept although no test runs: the event relay asks this host for the current device each time
    // it needs one.
    void SetCurrentDevice(std::shared_ptr<CDeviceBase> d) override { current_ = std::move(d); }
    bool AwaitingReboot() const override { return false; }
    void PostUpgradeCheck(const std::string&) override {}
    std::string WifiSsid() const override { return {}; }
    std::string WifiPass() const override { return {}; }
private:
    std::FILE* out_;
    bool auto_video_;
    std::shared_ptr<CDeviceBase> current_;
};

// What the operator would see while no test runs: lines and boxes go to the terminal.
class TerminalView final : public StationView {
public:
    explicit TerminalView(std::FILE* out) : out_(out) {}
    void AddInfoLine(const std::string& title, const std::string& text, InfoKind) override {
        std::fprintf(out_, "%s %s\n", title.c_str(), text.c_str());
        std::fflush(out_);
    }
    void ClearInfoLines() override {}
    void SetValueBox(ValueBox, const std::string&) override {}
    void SetSdCapacity(int, const std::string&) override {}
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    void MessageBox(const std::string& text, const std::string& caption) override {
        std::fprintf(out_, "[%s] %s\n", caption.c_str(), text.c_str());
        std::fflush(out_);
    }
    // Reports that no video was started, as there is no window to show it in.
    bool StartVideo(const VideoSource&, int, std::function<void()>) override { return false; }
    void StopVideo() override {}

private:
    std::FILE* out_;
};

}  // namespace

struct HeadlessDevices::Impl {
    // Members are built in the order they are declared below, not in the order written here. The
    // accounts need the ini file, the table needs the SDK, accounts and locks, and discovery needs
    // nearly all of them, so keep each one declared after what it uses.
    Impl(CVelmoraApp& app, Scheduler& scheduler, std::FILE* out, bool auto_video)
        : ini(app.ws.DataDir + "config.ini"),
          accounts(ini, app.deploy),
          host(out, auto_video),
          terminal(out),
          table(sdk, accounts, locks),
          view(out),
          disc(sdk, scheduler, table, list, accounts, host, terminal, net),
          relay(scheduler, [this] { return host.CurrentDevice(); }) {
        // The list is given the address of the view inside this object, so Impl must stay in one
        // place; the unique_ptr that holds it ensures that.
        list.AddObserver(&view);
    }

    CIniSettings ini;
    IniDeviceAccountSource accounts;
    TerminalHost host;
    TerminalView terminal;
    NetSdk sdk;
    NamedLockRegistry locks;
    DeviceTable table;
    DeviceListModel list;
    DeviceListTextView view;
    SystemStationNet net;
    Discovery disc;
    EventRelay relay;
    // True only after the SDK has initialised. The destructor and OnTimer rely on it to leave an
    // SDK that never started alone.
    bool started = false;
};

HeadlessDevices::HeadlessDevices(CVelmoraApp& app, Scheduler& scheduler, std::FILE* out, bool auto_video)
    : impl_(std::make_unique<Impl>(app, scheduler, out, auto_video)) {}

// The search stops first so that no new cameras arrive, then the table is cleared while the SDK
// can still carry out the logouts. The callbacks are removed before Cleanup and before the relay
// they lead to is destroyed with impl_.
HeadlessDevices::~HeadlessDevices() {
    if (!impl_->started) return;
    impl_->disc.StopSearch();
    impl_->table.ClearDevices();
    impl_->sdk.SetStatusEventCallBack(nullptr, nullptr);
    impl_->sdk.SetAUXResponseCallBack(nullptr, nullptr);
    impl_->sdk.SetFactoryCallBack(nullptr, nullptr);
    impl_->sdk.Cleanup();
}

// A second call after a success does nothing. After a failed Init the started flag stays false, so
// a later call tries again.
void HeadlessDevices::Start() {
    if (impl_->started) return;
    if (impl_->sdk.Init() != 0) {
        std::fprintf(stderr, "velmora: the camera SDK did not start; no cameras will be found\n");
        return;
    }
    impl_->started = true;
    impl_->relay.Register(impl_->sdk);
    // In auto-video mode the SDK and its callbacks are ready, but no header is printed and no
    // search begins.
    if (impl_->host.AutoVideo()) return;
    impl_->view.PrintHeader();
    impl_->disc.StartSearch();
}

// Before a successful Start every timer is reported as not belonging here, without asking
// discovery.
bool HeadlessDevices::OnTimer(int timer_id) { return impl_->started && impl_->disc.OnTimer(timer_id); }

}  // namespace velmora
