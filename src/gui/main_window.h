#pragma once
// CVelmoraDlg: the operator's main window. It lays itself out from the screen's work area and
// DPI, shows the device list, the video windows, the test information list and the value
// boxes, and implements StationView for the test run. It holds no test logic: the start button,
// timers and camera events go to the sequencer.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <map>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui/main_layout.h"
#include "app/station_view.h"
#include "server/dealer_state.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QTabBar;
class QTimer;
class QTreeWidget;

namespace velmora {

struct RunRecord;
struct BannerContent;
class CButtonEx;
class CColorListBox;
class CPlayWnd;
class CVelmoraApp;
class CSocketPane;
class CVerdictBanner;
class BackgroundRunner;
class CTodayStrip;
class CameraSdk;
class DeviceListModel;
class Discovery;
class LiveView;
class ManualCommands;
class QtScheduler;
class Sequencer;
struct RetrySummary;
class Station;
class StationNet;
class StationViewTee;
class DeviceListObserver;
struct StationHost;
class TerminalView;

struct MainWindowOptions {
    QRect area;             // the work area; empty: the screen's available geometry
    double dpiScale = 0;    // 0: from the screen's logical DPI
    bool startupDialogs = true;  // dealer login and template choice when opened
    bool startDiscovery = true;
    // --auto-video: "自动出图" is ticked and the run starts once the window is open. Nobody is
    // there to answer: instead of the start-up dialogs the remembered dealer account logs in (as
    // the headless station does) and the stored template is taken; message boxes do not wait.
    bool autoRun = false;
    // --json-log: the information lines also go to this file, one JSON object per line as the
    // headless --json prints them. Null: none. The caller keeps it open while the window lives.
    std::FILE* jsonLog = nullptr;
    // Test sockets (--auto-video --sockets N, deploy.ini TestSockets): with more than one the
    // main video's place shows a pane per socket, and the window tests in auto-video mode only.
    int sockets = 1;
    // The echo probe and local address the station uses; null: the system's (tests give theirs,
    // so no probe leaves the machine).
    StationNet* net = nullptr;
};

class CVelmoraDlg : public QWidget, public StationView {
    Q_OBJECT
public:
    // The camera SDK is the station's (NetSdk in the product); it must outlive the window.
    CVelmoraDlg(CVelmoraApp& app, QtScheduler& scheduler, CameraSdk& sdk, MainWindowOptions options = {});
    ~CVelmoraDlg() override;

    // Reads the settings, starts discovery and runs the start-up dialogs. Call once after show.
    void Open();
    // The shutdown order: discovery stops, devices are logged out, video ends, settings written.
    void Shutdown();

    // StationView.
    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override;
    void ClearInfoLines() override;
    void SetValueBox(ValueBox box, const std::string& text) override;
    void SetSdCapacity(int percent, const std::string& label) override;
    void EnableControls(ControlGroup group, bool enable) override;
    void SetRunning(bool running) override;
    void RefreshDeviceButtons() override;
    void ShowSecondVideo(bool show) override;
    void ShowLensButtons(bool show) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override;
    void StopVideo() override;

    // Every timer of the station (discovery's and the run's) goes to the sequencer.
    bool OnTimer(int timer_id);
    // The run the manual buttons act on: the selected socket's (the only one with one socket).
    Sequencer& sequencer();
    Station& station() { return *station_; }

    // Test sockets: the pane of each (none with one socket), the selected one and whether it is
    // shown enlarged. A click on a pane selects it and enlarges it; a click on the enlarged pane
    // shows all at the same size again.
    int socketCount() const { return panes_.empty() ? 1 : static_cast<int>(panes_.size()); }
    CSocketPane* socketPane(int socket) const;
    int selectedSocket() const { return selected_; }
    bool socketEnlarged() const { return enlarged_; }
    void OnSocketClicked(int socket);

    // Groups and tab (the arrangement of the two test groups).
    void ShowManualGroup(bool show);
    void ShowPtzGroup(bool show);
    void EnableDeviceActions(bool enable);

    // Double-click on video window `index` (swap, full-window mode).
    void OnVideoDoubleClick(int index);
    bool fullWindow() const { return fullWindow_; }
    int bigWindow() const { return bigWindow_; }

    // For the console and its tests.
    QWidget* control(Ctl id) const;
    const MainLayout& mainLayout() const { return layout_; }
    double dpiScale() const { return scale_; }
    CColorListBox* infoList() const { return info_; }
    CVerdictBanner* verdictBanner() const { return banner_; }
    CTodayStrip* todayStrip() const { return today_; }
    // The banner from the run's record as it stands (RUNNING with its wait, or the last verdict).
    void RefreshBanner();
    CPlayWnd* video(int index) const;
    QTreeWidget* deviceListView() const { return deviceView_; }
    DeviceListModel& deviceList();
    Discovery& discovery();
    DealerState& dealer();
    LiveView& liveView();
    bool autoVideo() const;
    bool noLoginNoPrint() const;
    bool running() const { return running_; }
    QString currentTemplateText() const;
    // The dealer-login outcome on the window: button text, panels, check box 1117.
    void ApplyDealerState();
    // The template selector's current entry changed.
    void OnTemplateSelected(const QString& text);

    // Button handlers (public so the console's tests drive them as a click would).
    void OnStart();
    void OnModifyIp();
    void OnRefresh();
    void OnDefaultAccount();
    void OnAddTemplate();
    void OnEditTemplate();
    void OnDealerLogin();
    // The dealer login without the dialog: the remembered account as it stands (--auto-video).
    void LoginRememberedDealer();
    void OnLanguageChosen(int index);
    void RefreshCloudPool();
    // The dealer button's menu entry: every kept report that did not reach the factory server
    // is sent again on the worker; the outcome comes back as a message.
    void OnRetryReports();
    // The manual buttons, PTZ panel and key handler (commands in src/test).
    ManualCommands& manual();
    void OnPresetEditor();
    // "按记录重打标签" (the information list's context menu): asks for the serial number and
    // the reason, then StartReprint.
    void OnReprintLabel();
    // Prints a camera's label again from its run record on a worker; the answer comes as a
    // prompt and reprintDone. False while an earlier reprint is still printing.
    bool StartReprint(const std::string& serial, const std::string& reason);

signals:
    void languageChosen(int index);
    void reprintDone(bool printed, const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    StationHost Host();
    // The view socket `socket`'s run writes to: its pane (the window itself with one socket), and
    // the JSON line log beside it when there is one.
    StationView& MakeRunView(int socket);
    void CreateSocketPanes(CameraSdk& sdk, int count);
    void PlaceSocketPanes();
    void SelectSocket(int socket);
    void OnSocketChanged(int socket);
    void CreateControls();
    void ApplyLayout();
    void ApplyMainTexts();
    void PlaceVideoWindows();
    void SetControlsHiddenForFullWindow(bool hidden);
    QString Title() const;
    QString LanguageButtonText() const;
    bool KeyForManual(QKeyEvent* e);
    void CopyField(Ctl field);
    void ApplyPresetCaptions();
    void WireManualControls();
    void OnRunFinished(const RunRecord& record);
    void PlaceBannerAndStrip();
    // What the start found wrong in the station's files (settings, catalogues), shown at the
    // top of the information list, and file warnings that come later as they come.
    void ShowStartupNotices();
    void AddNotice(const QString& text);
    void ShowBanner(const BannerContent& content);
    void CheckPrinter();
    // Closing while a camera is tested: asks, then stops the run as the button does. False: the
    // operator keeps the window open.
    bool ConfirmCloseDuringRun();

    // The reprint's worker: printing waits on the printer, never on the window's thread.
    std::thread reprint_;
    std::atomic<bool> reprinting_{false};

    CVelmoraApp& app_;
    QtScheduler& scheduler_;
    MainWindowOptions options_;
    // The sockets' panes (none with one socket); children of the window.
    std::vector<CSocketPane*> panes_;
    int selected_ = 0;
    bool enlarged_ = false;
    // --json-log: each socket's log and the view its run writes to (its pane or the window, and
    // the log); declared before the station, which uses them until it goes.
    std::vector<std::unique_ptr<TerminalView>> jsonLogs_;
    std::vector<std::unique_ptr<StationViewTee>> tees_;
    std::vector<StationView*> runViews_;
    QPointer<QMessageBox> lastMessage_;  // --auto-video: the newest message, left open
    double scale_ = 1.0;
    MainLayout layout_;
    DealerState dealer_;
    std::unique_ptr<Station> station_;
    bool retryingReports_ = false;
    void OnReportsRetried(const RetrySummary& summary, const std::string& lines, const DealerState& after);
    std::unique_ptr<DeviceListObserver> listView_;

    std::map<Ctl, QWidget*> controls_;
    CPlayWnd* video_[2] = {nullptr, nullptr};
    CColorListBox* info_ = nullptr;
    CVerdictBanner* banner_ = nullptr;
    CTodayStrip* today_ = nullptr;
    QTimer* bannerTick_ = nullptr;
    // The label queue's state for the today strip, asked off the window's thread now and then.
    std::unique_ptr<BackgroundRunner> printerCheck_;
    QTimer* printerTick_ = nullptr;
    bool printerAsked_ = false;  // a question to CUPS is under way
    QTreeWidget* deviceView_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QWidget* tabFrame_ = nullptr;
    QGroupBox* cloudPanel_ = nullptr;
    QLineEdit* poolBoxes_[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<LiveView> live_;

    bool running_ = false;
    bool opened_ = false;
    bool shutDown_ = false;
    bool fullWindow_ = false;
    int bigWindow_ = 0;
    bool secondShown_ = false;
    std::map<QWidget*, bool> hiddenForFullWindow_;
};

}  // namespace velmora
