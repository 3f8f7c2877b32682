/*
 * Builds the operator's main window and joins it to a Station. Widgets are created once, placed
 * from the computed layout, and their signals are passed on to the station's sequencers, manual
 * commands, discovery and cloud-ID pool; results come back through the StationView methods, the
 * StationHost callbacks and the run observers. Open restores the settings and starts the work, and
 * Shutdown stops it and stores them again. With several sockets a pane stands for each, and
 * selected_ decides which camera the buttons act on. Other threads hand their results to the GUI
 * thread instead of touching widgets.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <cstdio>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QPointer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "label/print/label_outputs.h"
#include "station/label_reprint.h"
#include "app/background.h"
#include "app/socket_clock.h"
#include "app/file_warnings.h"
#include "app/language.h"
#include "results/results_store.h"
#include "run/report_retry.h"
#include "gui/button_ex.h"
#include "gui/color_list_box.h"
#include "gui/today_strip.h"
#include "gui/verdict_banner.h"
#include "results/results_store.h"
#include "label/print/label_outputs.h"
#include "server/dealer_login.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "gui/dialogs.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "server/cloud_id_pool.h"
#include "run/device_reporter.h"
#include "server/factory_service.h"
#include "run/factory_step.h"
#include "app/station_net.h"
#include "run/firmware_step.h"
#include "run/item_player.h"
#include "label/print/label_outputs.h"
#include "run/label_print_step.h"
#include "run/manual_commands.h"
#include "gui/preset_info_dlg.h"
#include "run/run_recorder.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "app/test_log.h"
#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "app/ini_settings.h"
#include "app/language.h"
#include "gui/live_view.h"
#include "gui/socket_pane.h"
#include "device/named_lock.h"
#include "gui/play_wnd.h"
#include "station/qt_scheduler.h"
#include "app/shown_text.h"
#include "app/station_settings.h"
#include "station/station_view_tee.h"
#include "station/terminal_view.h"
#include "gui/test_config_dlg.h"
#include "station/dealer_console.h"
#include "station/station.h"
#include "label/print/label_outputs.h"
#include "run/label_print_step.h"
#include "device/system_station_net.h"
#include "run/templates.h"
#include "gui/ui_images.h"
#include "app/velmora_app.h"
#include "app/workspace.h"

namespace velmora {

namespace {

// Converts UTF-8 without replacing control characters; texts that may carry camera or server
// values go through Shown instead.
QString Q(const std::string& s) { return QString::fromStdString(s); }
// A text that carries camera or server values: control characters show as U+FFFD.
QString Shown(const std::string& s) { return QString::fromStdString(ReplacedControls(s)); }

// The device list control: rows as the model has them.
class DeviceListView final : public DeviceListObserver {
public:
    // The tree is borrowed from the window. The window keeps this observer in listView_ and takes
    // it off the model's list before it is destroyed.
    explicit DeviceListView(QTreeWidget* tree) : tree_(tree) {}
    // Inserting at the model's row keeps tree index and model row equal. The selection handler in
    // CreateControls depends on that when it passes a tree index to SelectRow.
    void OnRowAdded(int row, const DeviceRow& d) override {
        auto* item = new QTreeWidgetItem({Shown(d.ip), Shown(d.serial), Shown(d.cloudId)});
        tree_->insertTopLevelItem(row, item);
    }
    void OnRowChanged(int row, const DeviceRow& d) override {
        // topLevelItem gives null for a row the tree does not have; such a change is dropped.
        if (QTreeWidgetItem* item = tree_->topLevelItem(row)) {
            item->setText(0, Shown(d.ip));
            item->setText(1, Shown(d.serial));
            item->setText(2, Shown(d.cloudId));
        }
    }
    void OnRowsCleared() override { tree_->clear(); }

private:
    QTreeWidget* tree_;
};

// The runtime texts: control, key, Chinese default, suffix.
struct MainText {
    Ctl id;
    const char* key;
    const char* text;
    // Appended after the translated text and never translated itself: the shortcut hint, or the
    // sign that tells two buttons with the same key apart.
    const char* suffix;
};
// ApplyMainTexts applies these rows to the controls that exist. Some texts are only a starting
// point: SetRunning changes the start button and ShowLensButtons the two lens captions. FocusIn
// and FocusOut share one key and differ by suffix only.
constexpr MainText kMainTexts[] = {
    {Ctl::Start, "StartTest", "开始测试", ""},
    {Ctl::DefaultAccount, "DefaultDeviceAccount", "缺省账号设置", ""},
    {Ctl::AutoVideo, "AutoPlay", "自动出图", ""},
    {Ctl::TemplateLabel, "TestForm", "测试模板", ""},
    {Ctl::AddTemplate, "Add", "添加", ""},
    {Ctl::EditTemplate, "Edit", "编辑", ""},
    {Ctl::HardwareDecode, "DXVA", "硬解码", ""},
    {Ctl::ModifyIp, "ModifyIp", "修改IP", ""},
    {Ctl::Refresh, "RefreshList", "刷新列表", "\t\t(F5)"},
    {Ctl::NoLoginNoPrint, "DontLoginDontPrint", "不登录不打印", ""},
    {Ctl::CopyCloudId, "Copy", "复制", ""},
    {Ctl::CopySim, "Copy", "复制", ""},
    {Ctl::CloudIdLabel, "CloudID", "云ID", ""},
    {Ctl::SimLabel, "ICCID", "SIM卡号", ""},
    {Ctl::FirmwareLabel, "FirmwareVersion", "固件版本", ""},
    {Ctl::TestInfoLabel, "TestInfo", "测试信息", ""},
    {Ctl::PrintLabel, "PrintLabel", "打印标签", "\t\t(V)"},
    {Ctl::UploadSystem, "UploadSystem", "上传系统", "\t\t(B)"},
    {Ctl::FactoryReset, "FactoryReset", "恢复出厂设置", "\t\t(Z)"},
    {Ctl::EnableAudio, "EnableAudio", "开启音频", "\t\t(C)"},
    {Ctl::UploadCfgFile, "UploadCfgFile", "上传配置文件", "\t\t(X)"},
    {Ctl::LightModeLabel, "LightMode", "灯光模式", ""},
    {Ctl::WorkModeLabel, "WorkingMode", "工作模式", ""},
    {Ctl::MicTest, "ManualTest_Audio", "Mic测试", "\t\t(Q)"},
    {Ctl::AlarmAudio, "ManualTest_AlarmAudio", "播放报警语音", "\t\t(A)"},
    {Ctl::PtzTest, "ManualTest_Ptz", "云台测试", "\t\t(T)"},
    {Ctl::WhiteLed, "ManualTest_OpenLed", "开启白光灯", "\t\t(E)"},
    {Ctl::IrLamp, "ManualTest_IRLamp", "开启红外灯", "\t\t(D)"},
    {Ctl::RedBlueLamp, "ManualTest_RBAlarmLamp", "红蓝警灯", "\t\t(F)"},
    {Ctl::IrCutDay, "ManualTest_IRCutDay", "IRcut 白天", "\t\t(W)"},
    {Ctl::IrCutNight, "ManualTest_IRCutNight", "IRcut 晚上", "\t\t(S)"},
    {Ctl::McuTest, "ManualTest_MCU", "MCU测试", ""},
    {Ctl::NetworkTest, "ManualTest_Network", "网络测试", ""},
    {Ctl::LeftLens, "ManualTest_LeftLens", "左镜头", ""},
    {Ctl::RightLens, "ManualTest_RightLens", "右镜头", ""},
    {Ctl::SplicingMode, "ManualTest_SplicingMode", "拼接模式", ""},
    {Ctl::IoTest, "ManualTest_IO", "IO测试", ""},
    {Ctl::PresetLabel, "PTZ_PRESET", "预置位", ""},
    {Ctl::PresetSet, "Set", "设置", ""},
    {Ctl::PresetCall, "Call", "调用", ""},
    {Ctl::PresetDelete, "Delete", "删除", ""},
    {Ctl::FocusIn, "Focus", "变焦", "+"},
    {Ctl::FocusOut, "Focus", "变焦", "-"},
    {Ctl::ZoomIn, "Zoom", "变倍", "+"},
    {Ctl::ZoomOut, "Zoom", "变倍", "-"},
    {Ctl::PresetEditor, "Edit", "编辑", ""},
    {Ctl::PtzReset, "Ptz_Reset", "云台复位", ""},
};

// Text of a window control, whatever its kind.
void SetControlText(QWidget* w, const QString& text) {
    // QAbstractButton covers push buttons and check boxes alike. A null widget fails all three
    // casts, so callers may pass the result of control() without testing it.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

// The MCU button is left out because it stays hidden, and the lens buttons because their
// visibility depends on the camera. A control added here is switched by EnableControls and
// ShowManualGroup without further code, but both use control() unchecked, so it must have been
// created.
const Ctl kManualMembers[] = {Ctl::MicTest, Ctl::AlarmAudio, Ctl::PtzTest, Ctl::WhiteLed, Ctl::IrLamp,
                              Ctl::RedBlueLamp, Ctl::IrCutDay, Ctl::IrCutNight, Ctl::NetworkTest, Ctl::IoTest};
// Shown by ShowLensButtons according to the camera's capabilities, not simply with the manual
// group.
const Ctl kLensButtons[] = {Ctl::LeftLens, Ctl::RightLens, Ctl::SplicingMode};
// Holds the preset number field as well as buttons. PresetEditor is not in the list, so it stays
// usable when the group is disabled; ShowPtzGroup handles it separately.
const Ctl kPtzButtons[] = {Ctl::PresetEdit, Ctl::PtzUp, Ctl::PresetSet, Ctl::PresetCall, Ctl::PresetDelete,
                           Ctl::PtzLeft, Ctl::PtzDown, Ctl::PtzRight, Ctl::Preset1, Ctl::Preset2,
                           Ctl::FocusIn, Ctl::FocusOut, Ctl::Preset3, Ctl::Preset5, Ctl::ZoomIn,
                           Ctl::ZoomOut, Ctl::Preset4, Ctl::Preset6, Ctl::PtzReset};

}  // namespace

// What the window's station asks of the window: the PTZ slider, the manual buttons' state, the
// print and refresh buttons, the login dialog and the cloud-ID pool panel.
StationHost CVelmoraDlg::Host() {
    // The constructor calls this before CreateControls, so the callbacks look a control up when
    // they run and do not keep a pointer. The lambdas hold `this`, which is sound as long as the
    // station is a member of the window.
    StationHost host;
    host.ptzSpeed = [this] {
        auto* speed = static_cast<QSlider*>(control(Ctl::PtzSpeed));
        // 3 is the speed reported when the slider does not exist yet.
        return speed ? speed->value() : 3;
    };
    host.controlEnabled = [this](int id) {
        QWidget* c = control(static_cast<Ctl>(id));
        return c && c->isEnabled();
    };
    host.controlVisible = [this](int id) {
        QWidget* c = control(static_cast<Ctl>(id));
        // isHidden tells whether the control itself was hidden. isVisible would also be false
        // while the whole window is not shown, and a usable button would count as missing.
        return c && !c->isHidden();
    };
    host.printLabel = [this] {
        // click() does nothing on a disabled button, so a print asked for by the station obeys the
        // same conditions as the operator's press.
        if (auto* b = qobject_cast<QPushButton*>(control(Ctl::PrintLabel))) b->click();
    };
    host.refreshList = [this] { OnRefresh(); };
    // Set only when panes exist, so with one socket the field keeps its default. Each socket then
    // writes to its own entry of runViews_, which is filled before the station is built.
    if (!panes_.empty()) host.socketView = [this](int socket) -> StationView& { return *runViews_.at(size_t(socket)); };
    // From the sender's thread: the light is read again on the GUI thread.
    host.lineStoreStatus = [self = QPointer<CVelmoraDlg>(this)](bool, const std::string&) {
        QMetaObject::invokeMethod(qApp, [self] { if (self && self->today_) self->today_->RefreshLineStore(); },
                                  Qt::QueuedConnection);
    };
    host.dealerLoggedIn = [this] { ApplyDealerState(); };
    host.askDealerLogin = [this](std::function<void(bool)> done) {
        // Nobody answers a dialog on an --auto-video window: the remembered account.
        if (options_.autoRun)
            LoginRememberedDealer();
        else
            OnDealerLogin();
        // The answer is read from the dealer state after the attempt, so an operator who cancels
        // the dialog while already logged in still counts as logged in.
        done(dealer_.LoggedIn());
    };
    return host;
}

// The order below carries dependencies: panes before run views, run views before the station, the
// station before CreateControls, which asks it for results, shipper and pool. Layout, texts,
// LiveView and the list observer come last because they need the widgets.
CVelmoraDlg::CVelmoraDlg(CVelmoraApp& app, QtScheduler& scheduler, CameraSdk& sdk, MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), app_(app), scheduler_(scheduler),
      options_(options) {
    setObjectName("CVelmoraDlg");
    setWindowTitle(Title());
    setWindowIcon(AppIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(pal);

    // Placement: the screen's work area (what the taskbar leaves free), not resizable.
    QRect area = options_.area;
    QScreen* screen = QGuiApplication::primaryScreen();
    // An area given in the options wins, then the screen's free area, then a fixed 1280 x 800 when
    // there is no usable screen.
    if (area.isEmpty() && screen) area = screen->availableGeometry();
    if (area.isEmpty()) area = QRect(0, 0, 1280, 800);
    // A positive scale in the options overrides the one from the screen; without a screen 96 dpi
    // is assumed. app_ gets the same value, so both work with one factor.
    scale_ = options_.dpiScale > 0 ? options_.dpiScale
                                   : CVelmoraApp::DpiScaleFor(screen ? int(screen->logicalDotsPerInchY()) : 96);
    app_.DpiScale = scale_;
    setGeometry(area);
    setFixedSize(area.size());

    KV_PLAYER_Init();
    theTestConfig.setTemplateDir(app_.ws.TestFormDir);
    // A count out of range is pulled to the nearest limit, so 0 or a negative number still gives
    // one socket. Panes are made from two sockets on; an empty panes_ is the test for the
    // single-socket window everywhere below.
    const int sockets = std::clamp(options_.sockets, 1, kMaxTestSockets);
    if (sockets > 1) CreateSocketPanes(sdk, sockets);
    // Called in rising order, so the index in runViews_ is the socket number.
    for (int i = 0; i < sockets; ++i) runViews_.push_back(&MakeRunView(i));
    StationParts injected;
    injected.sdk = &sdk;
    injected.net = options_.net;
    // Several sockets test in auto-video mode only: each camera that appears takes a free one.
    const StationChoices choices{sockets > 1, false, sockets};
    station_ = std::make_unique<Station>(app, scheduler, dealer_, *runViews_.front(), Host(), choices,
                                         std::move(injected));
    for (int i = 0; i < station_->SocketCount(); ++i) {
        RunObserver observer;
        // All sockets report to the same handler; it tells them apart by record.socket.
        observer.finished = [this](const RunRecord& record) { OnRunFinished(record); };
        station_->sequencer(i).SetObserver(std::move(observer));
    }
    layout_ = ComputeMainLayout(area.width(), area.height(), scale_);
    CreateControls();
    WireManualControls();
    ApplyLayout();
    ApplyMainTexts();
    PlaceBannerAndStrip();
    PlaceSocketPanes();
    // Refers to the two video windows made in CreateControls, which is why the destructor resets
    // it before deleting them.
    live_ = std::make_unique<LiveView>(sdk, *video_[0], *video_[1]);
    listView_ = std::make_unique<DeviceListView>(deviceView_);
    station_->list().AddObserver(listView_.get());
    ShowStartupNotices();
}

// Picks where a socket's run is shown: the window itself without panes, else the socket's pane.
// With a JSON log a tee passes the same calls to a TerminalView as well. The panes must exist
// before this is called.
StationView& CVelmoraDlg::MakeRunView(int socket) {
    StationView& shown = panes_.empty() ? static_cast<StationView&>(*this) : *panes_.at(size_t(socket));
    if (!options_.jsonLog) return shown;
    const TerminalView::Format format{true, false, panes_.empty() ? -1 : socket};
    // The serial is asked for through the lambda each time because the device changes during the
    // session. station_ is still null while the views are being made, hence the test.
    jsonLogs_.push_back(std::make_unique<TerminalView>(options_.jsonLog, format, [this, socket] {
        const auto device = station_ ? station_->sequencer(socket).CurrentDevice() : nullptr;
        return device ? device->serial : std::string();
    }, nullptr));
    // The tee refers to the pane or window and to the log just added. Both are held by pointer, so
    // growing the vectors does not move them and the returned reference stays valid.
    tees_.push_back(std::make_unique<StationViewTee>(shown, *jsonLogs_.back()));
    return *tees_.back();
}

void CVelmoraDlg::CreateSocketPanes(CameraSdk& sdk, int count) {
    for (int i = 0; i < count; ++i) {
        // The window is the pane's Qt parent and deletes it; panes_ only keeps plain pointers in
        // socket order.
        auto* pane = new CSocketPane(i, sdk, *this, scale_, this);
        connect(pane, &CSocketPane::clicked, this, [this](int socket) { OnSocketClicked(socket); });
        connect(pane, &CSocketPane::changed, this, [this](int socket) { OnSocketChanged(socket); });
        panes_.push_back(pane);
    }
    // Marks the first socket before any click; later SelectSocket moves the mark.
    panes_.front()->SetSelected(true);
}

// The panes take the main video's place above the today strip; the window's own video windows
// and banner are not used.
void CVelmoraDlg::PlaceSocketPanes() {
    if (panes_.empty()) return;
    video_[0]->hide();
    video_[1]->hide();
    banner_->hide();
    Rect area = layout_.videoA;
    // The strip lies over the bottom of the video area, so its height is taken off here; otherwise
    // the lowest panes would be partly covered.
    area.h -= today_->sizeHint().height();
    // Only the selected socket can be the enlarged one; -1 asks for the even grid. This is
    // computed anew each time a click changes the selection or the enlargement.
    const std::vector<Rect> rects =
        SocketPaneRects(area, socketCount(), enlarged_ ? selected_ : -1, Scaled(5, scale_));
    for (size_t i = 0; i < panes_.size(); ++i) {
        const Rect& r = rects[i];
        panes_[i]->setGeometry(r.x, r.y, r.w, r.h);
        panes_[i]->show();
    }
}

// Gives null for a number out of range and for any number in a window without panes. SelectSocket
// and OnRunFinished use that as their test.
CSocketPane* CVelmoraDlg::socketPane(int socket) const {
    return socket >= 0 && socket < static_cast<int>(panes_.size()) ? panes_[size_t(socket)] : nullptr;
}

// A click on the enlarged pane returns to the grid; any other click selects and enlarges. Clicking
// 2, 3, 3 from the grid enlarges 2, then 3, then shows the grid again with 3 still selected.
void CVelmoraDlg::OnSocketClicked(int socket) {
    if (socket == selected_ && enlarged_) {
        enlarged_ = false;
    } else {
        SelectSocket(socket);
        enlarged_ = true;
    }
    PlaceSocketPanes();
}

// The window's value boxes and buttons change over to the socket's camera.
void CVelmoraDlg::SelectSocket(int socket) {
    if (!socketPane(socket) || socket == selected_) return;
    // Must come before selected_ changes, as afterwards the old socket would no longer be the one
    // addressed.
    station_->manual(selected_).FocusLost();  // a PTZ move held on the old camera stops
    panes_[size_t(selected_)]->SetSelected(false);
    selected_ = socket;
    panes_[size_t(socket)]->SetSelected(true);
    // The pane plays its contents into the window's own StationView methods, so the value boxes
    // show the newly selected camera.
    panes_[size_t(socket)]->Replay(*this);
}

// The window counts as running while at least one pane runs. SetRunning already refreshes the
// banners, so the else branch does so only when the overall state stays the same.
void CVelmoraDlg::OnSocketChanged(int) {
    bool any = false;
    for (const CSocketPane* pane : panes_) any = any || pane->running();
    if (any != running_) SetRunning(any);
    else RefreshBanner();
}

// Needs the info list from CreateControls. Language problems come first, then the notices
// collected by the application before the window existed.
void CVelmoraDlg::ShowStartupNotices() {
    for (const std::string& problem : CLanguage::Instance().problems()) AddNotice(Shown(problem));
    for (const std::string& notice : app_.startupNotices) AddNotice(Shown(notice));
    // A warning can come from any thread (a file read beside a run); the list is the GUI
    // thread's. Standard error keeps getting it, as without the window.
    QPointer<CVelmoraDlg> self(this);
    // The sink is set for the whole program and outlives this call; the destructor replaces it
    // with an empty one. The line is converted on the calling thread, so the queued call carries
    // its own copy.
    SetFileWarningSink([self](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        const QString text = Shown(line);
        QMetaObject::invokeMethod(qApp, [self, text] { if (self) self->AddNotice(text); }, Qt::QueuedConnection);
    });
}

void CVelmoraDlg::AddNotice(const QString& text) {
    // Writes directly to the list, without the cleaning AddInfoLine does, so callers pass text
    // that has already been through Shown. The Fail kind is used for all notices.
    info_->AddLine(Tr("StartupNotice", "启动提示"), text, InfoKind::Fail);
}

void CVelmoraDlg::OnReprintLabel() {
    // The serial of the selected socket's camera is only a suggestion: any recorded serial can be
    // typed, and with no camera the field starts empty.
    const auto device = sequencer().CurrentDevice();
    const QString title = Tr("LabelReprintMenu", "按记录重打标签...");
    bool ok = false;
    const QString serial = QInputDialog::getText(this, title, Tr("LabelReprintSerial", "序列号"), QLineEdit::Normal,
                                                 device ? Q(device->serial) : QString(), &ok);
    if (!ok || serial.trimmed().isEmpty()) return;
    const QString reason = QInputDialog::getText(this, title, Tr("LabelReprintReason", "重打原因"), QLineEdit::Normal,
                                                 QString(), &ok);
    // Only Cancel stops here. An empty reason is passed on to the reprint, while a blank serial
    // was turned down above.
    if (!ok) return;
    StartReprint(serial.trimmed().toStdString(), reason.toStdString());
}

bool CVelmoraDlg::StartReprint(const std::string& serial, const std::string& reason) {
    // The flag is set and tested in one step, so a second request while one is under way returns
    // false and starts nothing.
    if (reprinting_.exchange(true)) return false;
    // The earlier thread has delivered its result but is still joinable, and assigning over a
    // joinable std::thread would end the program.
    if (reprint_.joinable()) reprint_.join();
    // Workspace, link and deployment are copied into the thread, so it does not read app_ while
    // the GUI thread uses it. The label output is made and released on that thread as well.
    reprint_ = std::thread([this, serial, reason, ws = app_.ws, link = app_.appLink, deploy = app_.deploy] {
        const std::unique_ptr<LabelOutput> output = MakeDeployedLabelOutput(deploy);
        const LabelReprintResult r = ReprintLabelFromRecord(ws, serial, reason, link, *output);
        // The prompt must run on the GUI thread, so it is queued. With the window as context, Qt
        // drops the call if the window is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, printed = r.ok(), text = Q(r.text)] {
                // Cleared before the prompt opens, so another reprint can be started while the
                // message is still on screen; reprintDone follows once it is dismissed.
                reprinting_ = false;
                ShowPrompt(this, text, Tr("Prompt", "提示"), printed ? PromptIcon::Information : PromptIcon::Warning);
                emit reprintDone(printed, text);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// The warning sink goes first so no new notice is queued. Joining waits for a reprint to finish.
// Shutdown ends the SDK work, and only then are the list observer and the LiveView removed, the
// latter before the video windows it refers to.
CVelmoraDlg::~CVelmoraDlg() {
    SetFileWarningSink({});
    if (reprint_.joinable()) reprint_.join();
    Shutdown();
    if (station_ && listView_) station_->list().RemoveObserver(listView_.get());
    live_.reset();
    // The players go with their windows (children); the library's state after them.
    delete video_[0];
    delete video_[1];
    video_[0] = video_[1] = nullptr;
}

QString CVelmoraDlg::Title() const { return Q(CVelmoraApp::Title()); }

// A control that has not been created gives null. Code that runs before CreateControls, or with
// numbers from a table, tests for this; code for controls known to exist does not.
QWidget* CVelmoraDlg::control(Ctl id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

CPlayWnd* CVelmoraDlg::video(int index) const { return index == 0 || index == 1 ? video_[index] : nullptr; }
DeviceListModel& CVelmoraDlg::deviceList() { return station_->list(); }
Discovery& CVelmoraDlg::discovery() { return station_->discovery(); }
DealerState& CVelmoraDlg::dealer() { return dealer_; }
LiveView& CVelmoraDlg::liveView() { return *live_; }

bool CVelmoraDlg::autoVideo() const {
    // The check box itself holds the state, so there is no second copy to keep in step. Before the
    // box exists the answer is false.
    auto* b = qobject_cast<QCheckBox*>(control(Ctl::AutoVideo));
    return b && b->isChecked();
}
bool CVelmoraDlg::noLoginNoPrint() const {
    auto* b = qobject_cast<QCheckBox*>(control(Ctl::NoLoginNoPrint));
    return b && b->isChecked();
}

// Runs once, after the station exists and before layout and texts. Controls are entered in
// controls_ under their design number, which also becomes the object name. Test and device buttons
// start disabled and are released through EnableControls.
void CVelmoraDlg::CreateControls() {
    // The four helpers create, name and register a control. Calling one twice for the same id
    // would replace the map entry and leave the first widget on the window without a way to reach
    // it.
    auto button = [this](Ctl id) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(int(id)));
        controls_[id] = b;
        return b;
    };
    auto check = [this](Ctl id) {
        auto* b = new QCheckBox(this);
        b->setObjectName(QString::number(int(id)));
        controls_[id] = b;
        return b;
    };
    auto label = [this](Ctl id) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::number(int(id)));
        controls_[id] = l;
        return l;
    };
    auto box = [this](Ctl id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(int(id)));
        e->setReadOnly(true);
        e->setEnabled(false);  // display only
        controls_[id] = e;
        return e;
    };

    // Title strip: image buttons from UIResEx, drawn here when the files are missing.
    // The workspace's UIResEx first (a station may carry its own), then the images the build
    // drew next to the program; a file found in neither is drawn here.
    QString res = Q(app_.ws.ExeDir) + "/UIResEx/";
    // The close image alone decides whether a folder is used. With no match the last folder
    // remains in `res`, and LoadImageOr falls back to the drawn strip for each image.
    for (const char* beside : {"/../res/UIResEx/", "/../share/velmora/res/UIResEx/"})
        if (!QFileInfo::exists(res + kCloseStripFile)) res = Q(ProgramDir()) + beside;
    for (auto [id, file, glyph, tipKey, tip] :
         {std::tuple{Ctl::Close, kCloseStripFile, StripGlyph::Close, "ExitApp", "退出软件"},
          std::tuple{Ctl::Minimise, kMinStripFile, StripGlyph::Minimise, "Minimize", "最小化"}}) {
        auto* b = new CButtonEx(this);
        b->setObjectName(QString::number(int(id)));
        b->SetStripImage(LoadImageOr(res + file, DrawButtonStrip(glyph, 28)), 4);
        b->setToolTip(Tr(tipKey, tip));
        controls_[id] = b;
    }
    connect(static_cast<CButtonEx*>(controls_[Ctl::Close]), &QAbstractButton::clicked, this, [this] { close(); });
    connect(static_cast<CButtonEx*>(controls_[Ctl::Minimise]), &QAbstractButton::clicked, this,
            [this] { showMinimized(); });
    connect(button(Ctl::Language), &QPushButton::clicked, this, [this] {
        // The menu is built for each click so that the tick follows the current language. The
        // position in `names` is the language index given to OnLanguageChosen.
        QMenu menu(this);
        const char* names[3] = {"简体中文", "繁體中文", "English"};
        for (int i = 0; i < 3; ++i) {
            QAction* a = menu.addAction(QString::fromUtf8(names[i]));
            a->setCheckable(true);
            a->setChecked(CLanguage::Instance().current() == i);
            connect(a, &QAction::triggered, this, [this, i] { OnLanguageChosen(i); });
        }
        menu.exec(QCursor::pos());
    });
    auto* dealer_login = button(Ctl::DealerLogin);
    connect(dealer_login, &QPushButton::clicked, this, [this] { OnDealerLogin(); });
    // Its menu: the reports kept because they did not reach the factory server, sent again.
    dealer_login->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dealer_login, &QWidget::customContextMenuRequested, this, [this] {
        QMenu menu(this);
        connect(menu.addAction(Tr("RetryReports", "重发未上报设备")), &QAction::triggered, this,
                [this] { OnRetryReports(); });
        menu.exec(QCursor::pos());
    });
    connect(button(Ctl::DefaultAccount), &QPushButton::clicked, this, [this] { OnDefaultAccount(); });
    auto* sep = new QFrame(this);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    controls_[Ctl::Separator] = sep;

    for (int i = 0; i < 2; ++i) {
        video_[i] = new CPlayWnd(i, this);
        video_[i]->setObjectName(QString("video%1").arg(i));
        connect(video_[i], &CPlayWnd::doubleClicked, this, [this](int index) { OnVideoDoubleClick(index); });
    }

    auto* start = button(Ctl::Start);
    QFont big = start->font();
    big.setBold(true);
    start->setFont(big);
    connect(start, &QPushButton::clicked, this, [this] { OnStart(); });
    label(Ctl::TemplateLabel);
    auto* selector = new QComboBox(this);
    selector->setObjectName(QString::number(int(Ctl::TemplateSelector)));
    controls_[Ctl::TemplateSelector] = selector;
    // Also fires when code changes the box, which is how an added or imported template gets
    // loaded. Open blocks the signal while it fills the list.
    connect(selector, &QComboBox::currentTextChanged, this, [this](const QString& t) { OnTemplateSelected(t); });
    connect(button(Ctl::AddTemplate), &QPushButton::clicked, this, [this] { OnAddTemplate(); });
    connect(button(Ctl::EditTemplate), &QPushButton::clicked, this, [this] { OnEditTemplate(); });
    connect(check(Ctl::AutoVideo), &QCheckBox::toggled, this, [this](bool on) {
        // toggled is sent for setChecked too, so Open's restoring of the box reaches all
        // sequencers.
        for (int i = 0; i < station_->SocketCount(); ++i) station_->sequencer(i).SetAutoVideo(on);
        // Before Open the discovery is left alone. Open sets opened_ before it restores the box,
        // so a box ticked there does reach the discovery.
        if (!opened_) return;
        station_->discovery().OnAutoVideoSwitched(on);
    });
    connect(check(Ctl::HardwareDecode), &QCheckBox::toggled, this, [this](bool on) {
        // The LiveView is made after the controls, so it can be missing when the box is toggled.
        if (live_) live_->SetHardware(on);
    });
    connect(check(Ctl::NoLoginNoPrint), &QCheckBox::toggled, this,
            [this](bool on) {
                for (int i = 0; i < station_->SocketCount(); ++i) station_->sequencer(i).SetNoLoginNoPrint(on);
            });
    auto* caption = label(Ctl::TemplateCaption);
    QFont heiti(QStringLiteral("黑体"));
    heiti.setPointSizeF(22.5);
    caption->setFont(heiti);
    caption->setStyleSheet("color: rgb(255, 0, 0);");
    connect(button(Ctl::ModifyIp), &QPushButton::clicked, this, [this] { OnModifyIp(); });
    connect(button(Ctl::Refresh), &QPushButton::clicked, this, [this] { OnRefresh(); });

    deviceView_ = new QTreeWidget(this);
    deviceView_->setObjectName(QString::number(int(Ctl::DeviceList)));
    deviceView_->setRootIsDecorated(false);
    deviceView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceView_->setSelectionMode(QAbstractItemView::SingleSelection);
    controls_[Ctl::DeviceList] = deviceView_;
    connect(deviceView_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // An empty selection is passed as -1. Otherwise the tree index is used as the model row,
        // which holds because rows are inserted at the model's position.
        auto sel = deviceView_->selectedItems();
        station_->list().SelectRow(sel.isEmpty() ? -1 : deviceView_->indexOfTopLevelItem(sel.first()));
    });

    label(Ctl::CloudIdLabel);
    label(Ctl::SimLabel);
    label(Ctl::FirmwareLabel);
    label(Ctl::SdLabel);
    label(Ctl::TestInfoLabel);
    box(Ctl::CloudId);
    box(Ctl::SimNumber);
    box(Ctl::Firmware);
    box(Ctl::LightMode);
    box(Ctl::WorkMode);
    label(Ctl::LightModeLabel);
    label(Ctl::WorkModeLabel);
    connect(button(Ctl::CopyCloudId), &QPushButton::clicked, this, [this] { CopyField(Ctl::CloudId); });
    connect(button(Ctl::CopySim), &QPushButton::clicked, this, [this] { CopyField(Ctl::SimNumber); });
    auto* sd = new QProgressBar(this);
    sd->setObjectName(QString::number(int(Ctl::SdProgress)));
    sd->setRange(0, 100);
    sd->setValue(0);
    sd->setTextVisible(false);
    controls_[Ctl::SdProgress] = sd;
    info_ = new CColorListBox(this);
    info_->setObjectName(QString::number(int(Ctl::TestInfo)));
    controls_[Ctl::TestInfo] = info_;
    banner_ = new CVerdictBanner(this);
    banner_->SetScale(scale_);
    today_ = new CTodayStrip(this);
    // Gives null when the station's results are not kept in a ResultsStore, or when there are
    // none.
    today_->SetStore(dynamic_cast<ResultsStore*>(station_->results()));
    today_->SetLineShipper(station_->lineShipper());
    today_->Refresh();
    // The countdown of the wait the run is in; the verdict itself comes with the record.
    bannerTick_ = new QTimer(this);
    // Four refreshes a second are enough for a countdown in seconds. SetRunning starts and stops
    // the timer, so it does not tick between runs.
    bannerTick_->setInterval(250);
    connect(bannerTick_, &QTimer::timeout, this, [this] { RefreshBanner(); });
    // Printer questions go to a runner of their own because they can block. The timer is only set
    // up here: Open starts it and Shutdown stops it.
    printerCheck_ = MakeThreadRunner(scheduler_);
    printerTick_ = new QTimer(this);
    printerTick_->setInterval(15000);
    connect(printerTick_, &QTimer::timeout, this, [this] { CheckPrinter(); });
    info_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(info_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        connect(menu.addAction(Tr("LabelReprintMenu", "按记录重打标签...")), &QAction::triggered, this,
                [this] { OnReprintLabel(); });
        menu.exec(info_->mapToGlobal(at));
    });

    for (Ctl id : {Ctl::PrintLabel, Ctl::UploadSystem, Ctl::FactoryReset, Ctl::EnableAudio, Ctl::UploadCfgFile})
        button(id)->setEnabled(false);
    // Print button (V): the camera under test, whatever row the list shows now.
    connect(static_cast<QPushButton*>(control(Ctl::PrintLabel)), &QPushButton::clicked, this, [this] {
        // The button belongs to the selected socket: sequencer and label printer must be asked for
        // the same one. Without a current camera the click does nothing.
        auto device = sequencer().CurrentDevice();
        if (!control(Ctl::PrintLabel)->isEnabled() || !device) return;
        PrintLabelButton(sequencer(), station_->labelPrinter(selected_), *device);
    });
    connect(static_cast<QPushButton*>(controls_[Ctl::UploadSystem]), &QPushButton::clicked, this, [this] {
        station_->reporter(selected_).OnReportButton();
    });

    // The two test groups; Part of the manual commands wires their actions.
    for (Ctl id : kManualMembers) button(id)->setEnabled(false);
    // The button is created and registered so that table lookups find it, but NetworkTest lies in
    // the same place.
    button(Ctl::McuTest)->setVisible(false);
    for (Ctl id : kLensButtons) {
        button(id)->setEnabled(false);
        controls_[id]->setVisible(false);
    }
    label(Ctl::PresetLabel);
    auto* presetEdit = new QLineEdit(this);
    presetEdit->setObjectName(QString::number(int(Ctl::PresetEdit)));
    presetEdit->setEnabled(false);
    controls_[Ctl::PresetEdit] = presetEdit;
    label(Ctl::PtzUpLabel);
    const std::pair<Ctl, const char*> arrows[] = {
        {Ctl::PtzUp, "↑"}, {Ctl::PtzLeft, "←"}, {Ctl::PtzDown, "↓"}, {Ctl::PtzRight, "→"}};
    for (auto [id, text] : arrows) {
        button(id)->setText(QString::fromUtf8(text));
        controls_[id]->setEnabled(false);
    }
    // The number field and the four arrows were made above, so only controls still missing from
    // the map become plain buttons here.
    for (Ctl id : kPtzButtons)
        if (!control(id)) button(id)->setEnabled(false);
    button(Ctl::PresetEditor);
    label(Ctl::SpeedMinLabel)->setText("1");
    label(Ctl::SpeedMaxLabel)->setText("9");
    auto* speed = new QSlider(Qt::Horizontal, this);
    speed->setObjectName(QString::number(int(Ctl::PtzSpeed)));
    // The slider's limits match the "1" and "9" labels at its ends; Open converts the stored speed
    // to a position on it.
    speed->setRange(1, 9);
    controls_[Ctl::PtzSpeed] = speed;

    tabFrame_ = new QFrame(this);
    static_cast<QFrame*>(tabFrame_)->setFrameShape(QFrame::StyledPanel);
    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QString::number(int(Ctl::GroupTab)));
    tabBar_->addTab(Tr("ManualTestItem", "手动测试项目"));
    tabBar_->addTab(Tr("PtzTestItem", "云台测试项目"));
    // Connected after both tabs were added, so the change to the first tab during adding is not
    // seen here. ApplyLayout shows the right group itself.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int i) {
        ShowManualGroup(i == 0);
        ShowPtzGroup(i == 1);
    });
    controls_[Ctl::GroupTab] = tabBar_;

    // The cloud-ID pool panel: shown while a dealer is logged in.
    cloudPanel_ = new QGroupBox(Tr("CloudIDAllocation", "云ID 分配情况"), this);
    cloudPanel_->setObjectName("cloudPanel");
    auto* grid = new QGridLayout(cloudPanel_);
    const QString poolLabels[3] = {Tr("Remaining", "剩余"), Tr("Assigned", "已分配"), Tr("Total", "总数")};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(poolLabels[i], cloudPanel_), i, 0);
        poolBoxes_[i] = new QLineEdit(cloudPanel_);
        poolBoxes_[i]->setReadOnly(true);
        poolBoxes_[i]->setObjectName(QString("pool%1").arg(i));
        grid->addWidget(poolBoxes_[i], i, 1);
    }
    auto* refresh = new QPushButton(Tr("Refresh", "刷新"), cloudPanel_);
    refresh->setObjectName("poolRefresh");
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshCloudPool(); });
    grid->addWidget(refresh, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    cloudPanel_->setVisible(false);
    // One answer fills the three boxes and the today strip, which also gets the low mark from the
    // deployment. Boxes and strip exist by now, so the listener can use them without tests.
    station_->pool().SetListener([this](const CloudIdFigures& f) {
        poolBoxes_[0]->setText(QString::number(f.remaining));
        poolBoxes_[1]->setText(QString::number(f.used));
        poolBoxes_[2]->setText(QString::number(f.total));
        today_->SetPool(f.remaining, app_.deploy.CloudIdPoolLowMark());
    });

    // Refresh and modify-IP start disabled; start-up enables them in manual mode.
    controls_[Ctl::Refresh]->setEnabled(false);
    controls_[Ctl::ModifyIp]->setEnabled(false);
}

void CVelmoraDlg::ApplyLayout() {
    auto R = [](const Rect& r) { return QRect(r.x, r.y, r.w, r.h); };
    // Rectangles without a widget are skipped.
    for (auto& [id, rect] : layout_.controls)
        if (QWidget* w = control(id)) w->setGeometry(R(rect));
    PlaceVideoWindows();
    // Created, shown once to take the top of the z-order, then hidden.
    video_[1]->show();
    video_[1]->raise();
    video_[1]->hide();
    cloudPanel_->setGeometry(R(layout_.cloudPanel));
    deviceView_->setHeaderLabels({});
    // The columns must exist before widths can be set on them. Their headings are written
    // afterwards by ApplyMainTexts.
    deviceView_->setColumnCount(3);
    deviceView_->setColumnWidth(0, layout_.listColumnIp);
    deviceView_->setColumnWidth(1, layout_.listColumnOther);
    deviceView_->setColumnWidth(2, layout_.listColumnOther);
    if (layout_.groupsSideBySide) {
        tabBar_->hide();
        tabFrame_->hide();
        // Side by side both groups have their own place, so both stay visible and the tab bar,
        // which would hide one of them, is not used.
        ShowManualGroup(true);
        ShowPtzGroup(true);
    } else {
        const Rect& t = layout_.tab;
        tabFrame_->setGeometry(R(t));
        // The groups start 20 (scaled) below the tab's top: the tabs are that high, not the
        // style's own height, which would cut their captions at the bar's bottom.
        const int tabHeight = Scaled(20, scale_);
        tabBar_->setGeometry(t.x, t.y, t.w, tabHeight);
        tabBar_->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; }").arg(tabHeight));
        // The frame is only a background; lowered, it does not cover the group's buttons, which
        // are its siblings.
        tabFrame_->lower();
        // Index 0 is normally current already, and then no signal is sent; the two calls after it
        // set the groups' visibility in any case.
        tabBar_->setCurrentIndex(0);
        ShowManualGroup(true);
        ShowPtzGroup(false);
    }
}

void CVelmoraDlg::PlaceVideoWindows() {
    auto R = [](const Rect& r) { return QRect(r.x, r.y, r.w, r.h); };
    // bigWindow_ is 0 or 1, so 1 - bigWindow_ is always the small one. Used at start and when the
    // full-window view ends, this keeps a swap made by double click.
    video_[bigWindow_]->setGeometry(R(layout_.videoA));
    video_[1 - bigWindow_]->setGeometry(R(layout_.videoB));
}

void CVelmoraDlg::ApplyMainTexts() {
    for (const MainText& t : kMainTexts)
        if (QWidget* w = control(t.id)) SetControlText(w, Tr(t.key, t.text) + QString::fromUtf8(t.suffix));
    // This caption is joined from two catalogue texts, so it cannot be a row of kMainTexts.
    // SetSdCapacity replaces it later.
    SetControlText(control(Ctl::SdLabel), Q(JoinTexts(GetText("SDCard", "SD卡"), GetText("Capacity", "容量"))));
    QStringList heads;
    for (const auto& c : DeviceListModel::kColumns) heads << Tr(c.key, c.defaultText);
    deviceView_->setHeaderLabels(heads);
    SetControlText(control(Ctl::Language), LanguageButtonText());
    // Sets the login button's text, which depends on whether a dealer is logged in, and the panel
    // and strip that go with it.
    ApplyDealerState();
    // The PTZ preset buttons show their table entries.
    if (station_) ApplyPresetCaptions();
}

// The current language's name from the language list; without a list, the built-in name of the
// language the catalogue fell back to.
QString CVelmoraDlg::LanguageButtonText() const {
    // An index outside 0..2 falls back to the first built-in name, so the button is not left
    // blank.
    const CLanguage& lang = CLanguage::Instance();
    const QString name = Q(lang.name(lang.current()));
    if (!name.isEmpty()) return name;
    const char* builtIn[3] = {"简体中文", "繁體中文", "English"};
    return QString::fromUtf8(builtIn[lang.current() >= 0 && lang.current() < 3 ? lang.current() : 0]);
}

void CVelmoraDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A frameless window has no caption from the system, so the title is painted here, in the free
    // left part of the title strip.
    QFont f(QStringLiteral("微软雅黑"));
    f.setPointSizeF(9.5);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(20, 5, 400, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, windowTitle());
}

void CVelmoraDlg::mousePressEvent(QMouseEvent* e) {
    // The title strip moves the window like a caption.
    if (e->button() == Qt::LeftButton && e->position().y() < 44 && windowHandle()) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(e);
}

void CVelmoraDlg::keyPressEvent(QKeyEvent* e) {
    // Keys that reach the window itself; those a child control had are caught by eventFilter.
    if (!KeyForManual(e)) QWidget::keyPressEvent(e);
}

void CVelmoraDlg::keyReleaseEvent(QKeyEvent* e) {
    if (!KeyForManual(e)) QWidget::keyReleaseEvent(e);
}

// Maps a key to the key handler's code (0: no action of ours).
static int ManualKeyCode(int qt_key) {
    // Arrows and F5 have their own codes; letters become their capital, so Qt::Key_C gives 'A' + 2
    // = 'C'. Everything else is 0, which KeyForManual still passes to KeyDown.
    switch (qt_key) {
        case Qt::Key_Left: return manual_key::kLeft;
        case Qt::Key_Up: return manual_key::kUp;
        case Qt::Key_Right: return manual_key::kRight;
        case Qt::Key_Down: return manual_key::kDown;
        case Qt::Key_F5: return manual_key::kF5;
        default: break;
    }
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
    return 0;
}

// The return value says whether the key is used up, not whether a command ran. An arrow can start
// a PTZ move and still return false, so the focused control gets it too.
bool CVelmoraDlg::KeyForManual(QKeyEvent* e) {
    ManualCommands* m = station_ ? &manual() : nullptr;
    if (!m) return false;
    // The press goes to the selected socket's manual commands. The key-up carries no key code, so
    // the release of any key counts as the end of a held one.
    if (e->type() == QEvent::KeyPress) {
        // Auto-repeat presses are ignored by the held flag; the release of a held key comes once.
        m->KeyDown(ManualKeyCode(e->key()));
    } else if (e->type() == QEvent::KeyRelease && !e->isAutoRepeat()) {
        m->KeyUp();
    }
    // Other keys go on as usual (an arrow still moves in the device list). A key that reaches
    // the window after a child let it through is seen twice: the held flag ignores the second
    // press and a second release only restarts the stop timer. Enter, Escape and Tab do nothing
    // else in this window: it never closes or moves the focus by key.
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
           e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
}

bool CVelmoraDlg::eventFilter(QObject* watched, QEvent* e) {
    // The filter sits on the application and sees the events of all its objects. Keys sent to the
    // window itself are left to keyPressEvent and keyReleaseEvent.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched != this) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Text fields keep their typing; the key handler sees every other key of the window.
        if (w && w->window() == this && !qobject_cast<QLineEdit*>(w)) return KeyForManual(static_cast<QKeyEvent*>(e));
    }
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        auto* w = qobject_cast<QWidget*>(watched);
        // A left release anywhere in the window ends a PTZ move, even if the pointer has left the
        // arrow button. The event is not consumed, so the clicked control still works.
        if (w && w->window() == this && station_) manual().PtzRelease();
    }
    return QWidget::eventFilter(watched, e);
}

void CVelmoraDlg::changeEvent(QEvent* e) {
    // A press whose release never arrives (the window lost the focus mid-press) still stops.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && station_)
        manual().FocusLost();
    QWidget::changeEvent(e);
}

// `field` must name one of the line edits, as the cast is not checked. For an empty box the
// operator gets a message and the clipboard keeps its contents.
void CVelmoraDlg::CopyField(Ctl field) {
    const QString text = static_cast<QLineEdit*>(control(field))->text();
    if (text.isEmpty()) {
        MessageBox(GetText("TestInfo_MSG_36", "复制失败,ID为空"), Title().toStdString());
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

// Looked up on each call because selected_ changes; a stored reference would go on driving the
// previous socket's camera.
ManualCommands& CVelmoraDlg::manual() { return station_->manual(selected_); }

void CVelmoraDlg::ApplyPresetCaptions() {
    // One socket's table is enough for the captions: Open and OnPresetEditor give the same table
    // to all sockets.
    const auto& table = station_->manual().PresetTable();
    for (int n = 0; n < StationSettings::kPresetCount; ++n)
        SetControlText(control(static_cast<Ctl>(manual_ctl::kPresetButtons[size_t(n)])),
                       QString::fromStdString(PresetCaption(table[size_t(n)], n)));
}

// Every button acts on the selected socket's camera, looked up at the press.
void CVelmoraDlg::WireManualControls() {
    // The command table supplies both the control number and the command. Rows whose control is
    // missing or is not a button are passed over.
    for (const ManualCommandInfo& c : ManualCommandTable()) {
        auto* b = qobject_cast<QAbstractButton*>(control(static_cast<Ctl>(c.control)));
        if (!b) continue;
        // Copied so that the connection keeps a value of its own and not a reference to the loop's
        // table row.
        const ManualCommand command = c.command;
        connect(b, &QAbstractButton::clicked, this, [this, command] { manual().Run(command); });
    }
    for (Ctl id : {Ctl::PtzUp, Ctl::PtzDown, Ctl::PtzLeft, Ctl::PtzRight, Ctl::FocusIn, Ctl::FocusOut, Ctl::ZoomIn,
                   Ctl::ZoomOut}) {
        auto* b = qobject_cast<QAbstractButton*>(control(id));
        if (!b) continue;
        // Moves last as long as the button is held, so pressed and released are used instead of
        // clicked. The released signal and the event filter may both report the same release.
        connect(b, &QAbstractButton::pressed, this, [this, id] { manual().PtzPress(int(id)); });
        connect(b, &QAbstractButton::released, this, [this] { manual().PtzRelease(); });
    }
    // Buttons are counted from 0 and presets from 1: the first button calls preset 1.
    for (int n = 0; n < StationSettings::kPresetCount; ++n)
        if (auto* b = qobject_cast<QAbstractButton*>(control(static_cast<Ctl>(manual_ctl::kPresetButtons[size_t(n)]))))
            connect(b, &QAbstractButton::clicked, this, [this, n] { manual().PresetButtonPressed(n + 1); });
    const std::pair<Ctl, int> entry[] = {{Ctl::PresetSet, KV_PTZ_PRESET_SET},
                                         {Ctl::PresetCall, KV_PTZ_PRESET_CALL},
                                         {Ctl::PresetDelete, KV_PTZ_PRESET_DELETE}};
    // The text of the number field is read when the button is pressed and handed on unparsed;
    // PresetEntry deals with what was typed.
    for (auto [id, command] : entry)
        if (auto* b = qobject_cast<QAbstractButton*>(control(id)))
            connect(b, &QAbstractButton::clicked, this, [this, cmd = command] {
                manual().PresetEntry(static_cast<QLineEdit*>(control(Ctl::PresetEdit))->text().toStdString(), cmd);
            });
    if (auto* b = qobject_cast<QAbstractButton*>(control(Ctl::PresetEditor)))
        connect(b, &QAbstractButton::clicked, this, [this] { OnPresetEditor(); });
    // Needed because a focused child gets the keys before the window does. Qt removes the filter
    // when this object is destroyed.
    qApp->installEventFilter(this);
}

void CVelmoraDlg::OnPresetEditor() {
    // The dialog works on a table of its own that is taken over only when accepted, and then for
    // all sockets, so they do not drift apart.
    CPresetInfoDlg dlg(station_->manual().PresetTable(), station_->ini(), this);
    if (dlg.exec() == QDialog::Accepted)
        for (int i = 0; i < station_->SocketCount(); ++i) station_->manual(i).SetPresetTable(dlg.table());
    ApplyPresetCaptions();
}

void CVelmoraDlg::closeEvent(QCloseEvent* e) {
    // Refusing leaves the run and the window untouched. Shutdown comes before the accept so the
    // settings are read while the controls are still there.
    if (!ConfirmCloseDuringRun()) {
        e->ignore();
        return;
    }
    Shutdown();
    e->accept();
}

void CVelmoraDlg::Open() {
    // A second call does nothing; otherwise templates would be listed twice and the settings in
    // use replaced by the stored ones.
    if (opened_) return;
    opened_ = true;
    StationSettings& s = station_->settings();
    s.Read(station_->ini());
    // Ticked by the stored setting, by an automatic run, or because several sockets work in this
    // mode only. In the last case the next line also locks the box.
    static_cast<QCheckBox*>(control(Ctl::AutoVideo))->setChecked(s.autoTest == 1 || options_.autoRun || !panes_.empty());
    if (!panes_.empty()) control(Ctl::AutoVideo)->setEnabled(false);
    static_cast<QCheckBox*>(control(Ctl::HardwareDecode))->setChecked(StationSettings::CheckState(s.decodeMode, true));
    static_cast<QCheckBox*>(control(Ctl::NoLoginNoPrint))->setChecked(StationSettings::CheckState(s.noLoginNoPrint, true));
    static_cast<QSlider*>(control(Ctl::PtzSpeed))->setValue(StationSettings::PtzSliderPosition(s.ptzSpeed));
    for (int i = 0; i < station_->SocketCount(); ++i) station_->manual(i).SetPresetTable(s.presets);
    ApplyPresetCaptions();

    if (options_.startDiscovery) {
        if (station_->StartSdk()) {
            // Refresh and modify-IP belong to manual mode. If the SDK fails to start they stay
            // disabled and the operator is told; without discovery they are enabled directly.
            if (!autoVideo()) {
                EnableControls(ControlGroup::ListButtons, true);
                station_->discovery().StartSearch();
            }
        } else {
            MessageBox(GetText("TestInfo_SdkInit", "摄像机SDK初始化失败"), GetText("Prompt", "提示"));
        }
    } else if (!autoVideo()) {
        EnableControls(ControlGroup::ListButtons, true);
    }

    auto* selector = static_cast<QComboBox*>(control(Ctl::TemplateSelector));
    // Adding the first item to an empty box selects it and would load that template. The signal
    // stays blocked to the end of this function, and the one load is the explicit call below.
    const QSignalBlocker block(selector);
    for (const std::string& t : ListTemplates(app_.ws.TestFormDir)) selector->addItem(Q(t));
    QString chosen = Q(DefaultTemplateText());
    if (options_.autoRun) {
        LoginRememberedDealer();
    }
    if (options_.startupDialogs && !options_.autoRun) {
        // Login comes before the template choice. These dialogs are skipped in an automatic run,
        // where nobody could close them.
        OnDealerLogin();
        CSelectTemplateDlg dlg(app_.ws.TestFormDir, s.testFormName, this);
        dlg.exec();
        chosen = dlg.selectedText();
    } else if (!s.testFormName.empty() && s.testFormName != "TestConfig" &&
               selector->findText(Q(s.testFormName)) > 0) {
        // The stored name counts only at index 1 or higher: that leaves out a template no longer
        // listed (-1) as well as the first entry.
        chosen = Q(s.testFormName);
    }
    // A name that is not in the list ends at index 0; with an empty list the box keeps no
    // selection and the text passed on is empty.
    int index = selector->findText(chosen, Qt::MatchExactly);
    selector->setCurrentIndex(index < 0 ? 0 : index);
    OnTemplateSelected(selector->currentText());
    // Asks once now, because the timer's first tick comes 15 seconds later.
    CheckPrinter();
    printerTick_->start();
    // As the headless --auto-video: the run starts at once when the cameras can be reached.
    if (options_.autoRun && (station_->SdkStarted() || !options_.startDiscovery) && !running_) OnStart();
}

// Called by closeEvent and again by the destructor; the flag makes the second call do nothing.
// Timer and printer runner end first, then the video, then the SDK, and the settings are written
// last.
void CVelmoraDlg::Shutdown() {
    if (shutDown_ || !station_) return;
    shutDown_ = true;
    printerTick_->stop();
    printerCheck_.reset();  // waits for a question to CUPS under way; its answer is dropped
    if (lastMessage_) lastMessage_->close();
    if (live_) live_->Stop();
    for (CSocketPane* pane : panes_) pane->StopVideo();
    station_->StopSdk();
    // Without Open the boxes never received the stored values, and saving them would overwrite the
    // operator's settings with defaults.
    if (opened_) {
        StationSettings& s = station_->settings();
        // --auto-video is this run's choice; the stored one changes only when the operator
        // unticks the box.
        if (!options_.autoRun || !autoVideo()) s.autoTest = autoVideo() ? 1 : 0;
        s.decodeMode = static_cast<QCheckBox*>(control(Ctl::HardwareDecode))->isChecked() ? 1 : 0;
        s.noLoginNoPrint = noLoginNoPrint() ? 1 : 0;
        s.ptzSpeed = static_cast<QSlider*>(control(Ctl::PtzSpeed))->value();
        s.testFormName = theTestConfig.name;
        s.Write(station_->ini());
    }
}

bool CVelmoraDlg::OnTimer(int timer_id) { return station_->OnTimer(timer_id); }

// ------------------------------------------------------------------ StationView

void CVelmoraDlg::AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) {
    // A line with neither title nor text is dropped and does not refresh the banner either.
    if (title.empty() && text.empty()) return;
    info_->AddLine(Shown(title), Shown(text), kind);
    // A new line often means the run has moved on, so the banner is brought up to date without
    // waiting for the next tick.
    RefreshBanner();
}

void CVelmoraDlg::ClearInfoLines() { info_->clear(); }

void CVelmoraDlg::SetValueBox(ValueBox box, const std::string& text) {
    // The values of ValueBox are the control numbers themselves, so the cast finds the box. A
    // number without a control is ignored.
    if (QWidget* w = control(static_cast<Ctl>(static_cast<int>(box)))) SetControlText(w, Shown(text));
}

void CVelmoraDlg::SetSdCapacity(int percent, const std::string& label) {
    // Percentages outside the bar's range are cut: 130 shows as 100 and -5 as 0. The label is set
    // as given.
    static_cast<QProgressBar*>(control(Ctl::SdProgress))->setValue(std::clamp(percent, 0, 100));
    SetControlText(control(Ctl::SdLabel), Shown(label));
}

void CVelmoraDlg::EnableControls(ControlGroup group, bool enable) {
    // Skips controls that do not exist, unlike the direct lookups in the cases below.
    auto set = [&](std::initializer_list<Ctl> ids) {
        for (Ctl id : ids)
            if (QWidget* w = control(id)) w->setEnabled(enable);
    };
    switch (group) {
    case ControlGroup::StationConfig:
        set({Ctl::AutoVideo, Ctl::HardwareDecode, Ctl::NoLoginNoPrint, Ctl::DefaultAccount,
             Ctl::TemplateSelector, Ctl::EditTemplate, Ctl::AddTemplate});
        // Several sockets share the station only in auto-video mode: the box stays ticked.
        if (!panes_.empty()) control(Ctl::AutoVideo)->setEnabled(false);
        break;
    case ControlGroup::DeviceActions: set({Ctl::PrintLabel, Ctl::FactoryReset, Ctl::UploadCfgFile, Ctl::EnableAudio}); break;
    case ControlGroup::ReportButton:
        // A request to enable is not enough: the button also needs a logged-in dealer at this
        // moment. A later login does not enable it by itself; the group has to be switched again.
        control(Ctl::UploadSystem)->setEnabled(enable && dealer_.LoggedIn());
        break;
    case ControlGroup::ManualTests:
        for (Ctl id : kManualMembers) control(id)->setEnabled(enable);
        for (Ctl id : kLensButtons) control(id)->setEnabled(enable);
        for (Ctl id : kPtzButtons) control(id)->setEnabled(enable);
        // Must follow the loops, which have just enabled both buttons. With no current camera they
        // are disabled again.
        if (enable) {
            // Within the group, the PTZ test and the red and blue lamp follow the camera.
            const auto dev = sequencer().CurrentDevice();
            control(Ctl::PtzTest)->setEnabled(dev && dev->caps.ptz_control);
            control(Ctl::RedBlueLamp)->setEnabled(dev && dev->caps.alarm_led);
        }
        // The speed slider is switched the other way round from the PTZ group.
        control(Ctl::PtzSpeed)->setEnabled(!enable);
        break;
    case ControlGroup::ListButtons: set({Ctl::Refresh, Ctl::ModifyIp}); break;
    }
}

void CVelmoraDlg::EnableDeviceActions(bool enable) {
    // The report button is a group of its own because it has the extra login condition; switching
    // both here keeps that test in one place.
    EnableControls(ControlGroup::DeviceActions, enable);
    EnableControls(ControlGroup::ReportButton, enable);
}

void CVelmoraDlg::SetRunning(bool running) {
    // Set first, since the close and language handlers decide by it whether there is a run to
    // stop.
    running_ = running;
    if (running) bannerTick_->start();
    else bannerTick_->stop();
    // Shows the new state at once: on starting the first tick is 250 ms away, and on stopping
    // there is no further tick.
    RefreshBanner();
    SetControlText(control(Ctl::Start), running ? Tr("StopTest", "停止测试") : Tr("StartTest", "开始测试"));
}

void CVelmoraDlg::RefreshDeviceButtons() {
    // The manual commands decide each button from the device's capabilities; until they are
    // wired here every button simply follows the group.
}

void CVelmoraDlg::ShowSecondVideo(bool show) {
    secondShown_ = show;
    video_[1]->setVisible(show);
    // After a swap window 0 is the small one, so the window to raise is found through bigWindow_
    // and not taken as window 1.
    if (show) video_[1 - bigWindow_]->raise();
}

void CVelmoraDlg::ShowLensButtons(bool show) {
    // Starts from all three hidden, so a button from the previous camera cannot remain when the
    // new one has other lenses or there is none.
    for (Ctl id : kLensButtons) control(id)->setVisible(false);
    // In the full-window view nothing may appear over the video, so the buttons stay hidden there.
    if (!show || fullWindow_) return;
    // Which lens buttons a camera gets, and their captions, follow its capabilities.
    std::shared_ptr<CDeviceBase> device = sequencer().CurrentDevice();
    if (!device) return;
    auto caption = [this](Ctl id, const char* key, const char* text, const char* suffix) {
        SetControlText(control(id), Tr(key, text) + QString::fromUtf8(suffix));
        control(id)->setVisible(true);
    };
    // When a camera has both flags, the zoom pair wins: it gets the A and B captions and no
    // splicing button.
    if (device->caps.ele_zoom) {
        caption(Ctl::LeftLens, "ManualTest_ALens", "A镜头", "(B)");
        caption(Ctl::RightLens, "ManualTest_BLens", "B镜头", "(N)");
    } else if (device->caps.twolens_stitch) {
        caption(Ctl::LeftLens, "ManualTest_LeftLens", "左镜头", "(B)");
        caption(Ctl::RightLens, "ManualTest_RightLens", "右镜头", "(N)");
        control(Ctl::SplicingMode)->setVisible(true);
    }
}

void CVelmoraDlg::ShowManualGroup(bool show) {
    // Visibility is kept apart from being enabled: a shown button can still be greyed out by
    // EnableControls.
    for (Ctl id : kManualMembers) control(id)->setVisible(show);
    // The MCU button stays hidden: the network test takes its place. Showing the group decides
    // the lens buttons from the camera under test.
    if (show) ShowLensButtons(true);
    else for (Ctl id : kLensButtons) control(id)->setVisible(false);
}

void CVelmoraDlg::ShowPtzGroup(bool show) {
    // The labels, the slider and the editor button are not in kPtzButtons, so they need the second
    // loop to follow the group.
    for (Ctl id : kPtzButtons) control(id)->setVisible(show);
    for (Ctl id : {Ctl::PresetLabel, Ctl::PtzUpLabel, Ctl::PresetEditor, Ctl::PtzSpeed, Ctl::SpeedMinLabel,
                   Ctl::SpeedMaxLabel})
        control(id)->setVisible(show);
}

void CVelmoraDlg::MessageBox(const std::string& text, const std::string& caption) {
    if (!options_.autoRun) {
        ShowPrompt(this, Shown(text), Shown(caption), PromptIcon::Warning);
        return;
    }
    // Nobody waits at an --auto-video window: the run goes on, the newest message stays shown.
    if (lastMessage_) lastMessage_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, Shown(caption), Shown(text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal and shown without exec, so this returns at once and the run is not held up. The
    // box deletes itself when closed.
    box->setModal(false);
    box->show();
    lastMessage_ = box;
}

bool CVelmoraDlg::StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) {
    return live_->Start(source, channel, std::move(first_frame));
}

void CVelmoraDlg::StopVideo() { live_->Stop(); }

// ------------------------------------------------------------------ video windows

void CVelmoraDlg::SetControlsHiddenForFullWindow(bool hidden) {
    // Only children visible now are noted, so leaving the full-window view does not bring up
    // controls that were hidden before, such as the other tab's group. The two video windows are
    // left out.
    if (hidden) {
        hiddenForFullWindow_.clear();
        for (QObject* o : children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == video_[0] || w == video_[1] || !w->isVisible()) continue;
            hiddenForFullWindow_[w] = true;
            w->hide();
        }
    } else {
        // Entries may have changed since they were noted: ShowBanner writes the banner's entry
        // while the full-window view is on, and that value decides here.
        for (auto& [w, was] : hiddenForFullWindow_) w->setVisible(was);
        hiddenForFullWindow_.clear();
    }
}

// On the big window a double click switches the full-window view; on the small one it swaps the
// two. The swap works in either view because it exchanges the current geometries.
void CVelmoraDlg::OnVideoDoubleClick(int index) {
    if (index == bigWindow_) {
        if (fullWindow_) {
            // The controls come back first, then the layout's video positions replace the
            // full-window ones.
            SetControlsHiddenForFullWindow(false);
            fullWindow_ = false;
            PlaceVideoWindows();
        } else {
            SetControlsHiddenForFullWindow(true);
            fullWindow_ = true;
            // The big window fills the client area, and the small one gets 640 x 360 in the lower
            // left corner: in a window 1080 high it starts at y = 720.
            video_[bigWindow_]->setGeometry(rect());
            video_[1 - bigWindow_]->setGeometry(0, height() - 360, 640, 360);
        }
        video_[1 - bigWindow_]->raise();
        video_[0]->update();
        video_[1]->update();
        return;
    }
    // The small window: the two swap places and the one now small goes on top.
    const QRect a = video_[index]->geometry(), b = video_[bigWindow_]->geometry();
    video_[index]->setGeometry(b);
    video_[bigWindow_]->setGeometry(a);
    // Changed only after both geometries were exchanged through the old index; the raise after it
    // then addresses the window that has become small.
    bigWindow_ = index;
    video_[1 - bigWindow_]->raise();
}

// ------------------------------------------------------------------ buttons

void CVelmoraDlg::OnStart() { station_->StartStopTest(); }

// Follows the selection, so dialogs, the print button and the lens buttons refer to the camera the
// operator is looking at.
Sequencer& CVelmoraDlg::sequencer() { return station_->sequencer(selected_); }

void CVelmoraDlg::OnModifyIp() {
    // The discovery decides which camera can be changed. A null result ends here without a message
    // from this function.
    std::shared_ptr<CDeviceBase> device = station_->discovery().DeviceForAddressChange();
    if (!device) return;
    CModifyNetworkInfoDlg dlg(station_->discovery(), device, app_.deploy.DefaultDevicePassword.Open(), this);
    dlg.exec();
}

void CVelmoraDlg::OnRefresh() { station_->discovery().Refresh(); }

void CVelmoraDlg::OnDefaultAccount() {
    CDefaultInfoDlg dlg(station_->ini(), app_.deploy, this);
    dlg.exec();
}

void CVelmoraDlg::OnAddTemplate() {
    // The password is asked for before the name, and cancelling either dialog changes nothing. An
    // accepted dialog with an empty name is treated like a cancel.
    CCheckPassDlg check(app_.deploy.SuperPassword.Open(), this);
    if (check.exec() != QDialog::Accepted) return;
    CAddTemplateDlg add(app_.ws.TestFormDir, app_.appLink, this);
    if (add.exec() != QDialog::Accepted || add.name().isEmpty()) return;
    auto* selector = static_cast<QComboBox*>(control(Ctl::TemplateSelector));
    selector->addItem(add.name());
    // The new entry is the last one; choosing it sends the text change that loads the template and
    // sets the caption.
    selector->setCurrentIndex(selector->count() - 1);
}

void CVelmoraDlg::OnEditTemplate() {
    TestConfigDlgContext ctx;
    ctx.superPassword = app_.deploy.SuperPassword.Open();
    ctx.templateDir = app_.ws.TestFormDir;
    ctx.firmwareDir = app_.ws.FirmwareDir;
    ctx.appLink = app_.appLink;
    ctx.appName = app_.appName;
    ctx.labelDir = app_.ws.LabelFormDir;
    // The designer's test print uses a printer object of its own, not a socket's, and ignores the
    // result. The lambda holds `this`, which is fine while the modal dialog runs inside this
    // function.
    ctx.labelTestPrint = [this](const TipsConfig& layout, const LabelDeviceValues& v) {
        station_->DesignerPrinter().PrintDeviceLabel(layout, LabelValues{v.cloudId, v.serial, v.sim, v.mac},
                                                     [](const LabelPrintResult&) {});
    };
    ctx.advancedAccount = theTestConfig.advancedAccount != 0;
    ctx.fgAndDealerLogin = !station_->settings().FGAccount.empty() && dealer_.LoggedIn();
    // The dialog is given theTestConfig itself, the configuration the tests use, not a copy made
    // here.
    CTestConfigDlg dlg(theTestConfig, ctx, this);
    dlg.exec();
    // An imported template is offered as an added one is: in the list and chosen. Not while the
    // dialog was open: it edits the current template, which choosing would replace.
    if (dlg.importedTemplates().empty()) return;
    auto* selector = static_cast<QComboBox*>(control(Ctl::TemplateSelector));
    // A name already in the list is not added again, so importing over an existing template keeps
    // one entry. The last imported one is then chosen.
    for (const std::string& name : dlg.importedTemplates())
        if (selector->findText(Q(name), Qt::MatchExactly) < 0) selector->addItem(Q(name));
    selector->setCurrentIndex(selector->findText(Q(dlg.importedTemplates().back()), Qt::MatchExactly));
}

void CVelmoraDlg::OnTemplateSelected(const QString& text) {
    // The caption is set before the template is loaded, so it always repeats the text in the
    // selector.
    SetControlText(control(Ctl::TemplateCaption), text);
    const std::string display = text.toStdString();
    SelectTemplate(display);
}

QString CVelmoraDlg::currentTemplateText() const {
    return static_cast<QComboBox*>(control(Ctl::TemplateSelector))->currentText();
}

void CVelmoraDlg::OnDealerLogin() {
    LoginContext ctx{station_->endpoint(), dealer_, app_.appName, app_.appLink, station_->ini(),
                     &theTestConfig.advancedAccount};
    CLoginDlg dlg(ctx, this);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // An unsuccessful or cancelled login puts the application's identity back before the new state
    // is shown.
    if (!ok) app_.RestoreAppIdentity();
    ApplyDealerState();
}

void CVelmoraDlg::LoginRememberedDealer() {
    const RememberedAccount remembered = ReadRememberedAccount(station_->ini());
    // Stays at this value when no attempt is made, so the check after the branches treats a
    // missing or unreadable account like a failed login.
    LoginOutcome outcome = LoginOutcome::EmptyFields;
    if (remembered.account.empty() || remembered.passwordUnreadable) {
        std::fprintf(stderr, "velmora: dealer not logged in (%s; use 'velmora dealer login ACCOUNT')\n",
                     remembered.account.empty() ? "no remembered account" : "the remembered password cannot be read here");
    } else {
        LoginContext ctx{station_->endpoint(), dealer_, app_.appName, app_.appLink, station_->ini(),
                         &theTestConfig.advancedAccount};
        // The login runs through the same SubmitDealerLogin with a view that writes to standard
        // error, so an unattended window opens no dialog.
        TerminalLoginView view(stderr);
        outcome = SubmitDealerLogin(ctx, view, remembered.account, remembered.password);
        std::fprintf(stderr, "velmora: dealer %s: %s\n", remembered.account.c_str(),
                     outcome == LoginOutcome::LoggedIn ? "logged in" : "not logged in");
    }
    if (outcome != LoginOutcome::LoggedIn) app_.RestoreAppIdentity();
    ApplyDealerState();
}

void CVelmoraDlg::ApplyDealerState() {
    const bool in = dealer_.LoggedIn();
    SetControlText(control(Ctl::DealerLogin),
                   in ? Tr("DealerLogin", "经销商登录(已登录)") : Tr("DealerNoLogin", "经销商登录(未登录)"));
    // The no-login box makes sense only while logged out and the pool panel only while logged in,
    // so one replaces the other. Both stay hidden over a full-window video.
    control(Ctl::NoLoginNoPrint)->setVisible(!in && !fullWindow_);
    cloudPanel_->setVisible(in && !fullWindow_);
    today_->SetLoggedIn(in);
    // A login loads the figures right away; on logout nothing is asked and the panel is simply
    // hidden.
    if (in) RefreshCloudPool();
}

void CVelmoraDlg::RefreshCloudPool() {
    if (dealer_.LoggedIn()) station_->pool().Refresh(dealer_);
}

void CVelmoraDlg::OnRetryReports() {
    const std::string caption = GetText("Prompt", "提示");
    // The test log and the store are the run's while a test runs.
    if (station_->Running()) {
        MessageBox(GetText("RetryReportsBusy", "请先停止测试再重发未上报设备"), caption);
        return;
    }
    // One retry at a time: two would send the same kept reports twice. OnReportsRetried clears the
    // flag on the GUI thread.
    if (retryingReports_) return;
    retryingReports_ = true;
    // Everything the job needs is copied here on the GUI thread: paths, success words, endpoint,
    // account and dealer state. The job then uses no member of the window.
    const std::string path = ResultsStorePath(app_.ws);
    const std::string log_dir = app_.ws.TestLogDir;
    const std::vector<std::string> success_words = CLanguage::Instance().TextsInEveryLanguage("Success");
    FactoryEndpoint endpoint = FactoryEndpointFrom(app_.deploy);
    // The job works with its own copy of the endpoint, without the diagnostics pointer.
    endpoint.diagnostics = nullptr;
    const RememberedAccount remembered = ReadRememberedAccount(station_->ini());
    const DealerState dealer = dealer_;
    QPointer<CVelmoraDlg> self(this);
    station_->background().Submit([=]() -> BackgroundRunner::Continuation {
        // A connection of its own: the station's belongs to its thread.
        ResultsStore store(path, ResultsStore::Options{.busyTimeoutMs = 5000, .checkIntegrity = false,
                                                       .readOnly = false, .recover = false});
        const std::unique_ptr<FactoryService> service = MakeFactoryService(endpoint);
        CTestLog log(log_dir, {});
        log.SetSuccessWords(success_words);
        // A second copy that the retry may change, for example by logging in. It goes back with
        // the result, and the window decides whether to take it over.
        DealerState after = dealer;
        std::string lines;
        RetrySummary summary;
        // A store that cannot be used is reported through summary.error, so both cases end in the
        // same continuation and the busy flag is cleared.
        if (store.Usable())
            summary = RetryPendingReports(store, *service, after, remembered, log,
                                          [&lines](const std::string& line) { lines += line + "\n"; });
        else
            summary.error = store.Opened();
        return [self, summary, lines, after] {
            if (self) self->OnReportsRetried(summary, lines, after);
        };
    });
}

void CVelmoraDlg::OnReportsRetried(const RetrySummary& summary, const std::string& lines, const DealerState& after) {
    retryingReports_ = false;
    // A login made by the job is taken over only while the window is still logged out; one the
    // operator made in the meantime is kept.
    if (!dealer_.LoggedIn() && after.LoggedIn()) {
        dealer_ = after;
        ApplyDealerState();
    }
    const std::string title = GetText("RetryReports", "重发未上报设备");
    std::string text;
    // An error comes before the counts, because with a store that did not open zero kept reports
    // would read as nothing to send. Otherwise the end shows sent and kept reports, such as 3/5.
    if (!summary.error.empty())
        text = title + ": " + GetText("Failed", "失败") + "(" + summary.error + ")";
    else if (summary.kept == 0)
        text = GetText("RetryReportsNone", "没有待重发的设备");
    else
        text = lines + GetText("RetryReportsDone", "重发完成") + " " + std::to_string(summary.done) + "/" +
               std::to_string(summary.kept);
    MessageBox(text, title);
}

void CVelmoraDlg::OnLanguageChosen(int index) {
    // The choice takes effect at the next start; the operator is told so before the program
    // ends as it does on close (a camera under test is stopped as the button stops it: the
    // operator chose to leave).
    CLanguage::Instance().SetLanguage(index);
    ShowPrompt(this, Tr("TestInfo_MSG_91", "切换语言成功，请重新打开软件！"), Tr("Prompt", "提示"),
               PromptIcon::Information);
    emit languageChosen(index);
    // Tested after the prompt, because the run may have ended while it was open and the same call
    // would then start a new one. closeEvent asks its question only if running_ is still set.
    if (running_) station_->StartStopTest();
    close();
}

// ------------------------------------------------------------------ verdict and today

void CVelmoraDlg::PlaceBannerAndStrip() {
    // Over the top of the main video area, the today strip over its bottom: the video stays
    // where it is and the operator reads the verdict where the eyes already are.
    const Rect& v = layout_.videoA;
    const int bannerHeight = Scaled(CVerdictBanner::kHeight, scale_);
    banner_->setGeometry(v.x, v.y, v.w, bannerHeight);
    banner_->raise();
    // The strip has its own natural height and is placed from the bottom up: in an area from 36 to
    // 580, a strip 30 high starts at 550. PlaceSocketPanes leaves the same height free.
    const int stripHeight = today_->sizeHint().height();
    today_->setGeometry(v.x, v.y + v.h - stripHeight, v.w, stripHeight);
    today_->raise();
    today_->show();
}

// Works out the contents from the sequencer's record and state and the current time, so it can be
// called at any moment and as often as needed. With panes each one shows its own socket, whichever
// is selected.
void CVelmoraDlg::RefreshBanner() {
    if (panes_.empty()) {
        Sequencer& seq = station_->sequencer();
        ShowBanner(BannerFor(seq.Record(), seq.State(), scheduler_.now()));
        return;
    }
    for (CSocketPane* pane : panes_) {
        Sequencer& seq = station_->sequencer(pane->socket());
        const BannerContent content = BannerFor(seq.Record(), seq.State(), scheduler_.now());
        pane->ShowBanner(content);
        // The serial comes from the same content as the banner, so a pane's camera and verdict
        // cannot belong to different runs.
        pane->SetCamera(content.serial);
    }
}

void CVelmoraDlg::ShowBanner(const BannerContent& content) {
    // The content is updated even when the banner is hidden, so it is current when the controls
    // return.
    banner_->Show(content);
    if (!fullWindow_) {
        banner_->raise();
        return;
    }
    // The video fills the window: the banner comes back with the other controls.
    hiddenForFullWindow_[banner_] = content.state != BannerState::Idle;
    banner_->hide();
}

void CVelmoraDlg::CheckPrinter() {
    // One question at a time: with a slow print system the ticks would otherwise pile up. After
    // Shutdown the runner is gone, so nothing may be submitted.
    if (printerAsked_ || shutDown_) return;
    printerAsked_ = true;
    QPointer<CVelmoraDlg> window(this);
    // Only the queue check runs on the runner. The continuation clears the flag and updates the
    // strip, and does neither if the window no longer exists.
    printerCheck_->Submit([window] {
        const LabelDelivery queue = CheckLabelQueue();
        return BackgroundRunner::Continuation([window, queue] {
            if (!window) return;
            window->printerAsked_ = false;
            window->today_->SetPrinter(queue.error, QString::fromStdString(queue.printer));
        });
    });
}

void CVelmoraDlg::OnRunFinished(const RunRecord& record) {
    // --json-log: each camera's verdict follows its lines, as the headless --json writes it.
    const size_t socket = panes_.empty() ? 0 : static_cast<size_t>(record.socket);
    // jsonLogs_ is empty without a JSON log, so the size test also covers that case.
    if (socket < jsonLogs_.size()) jsonLogs_[socket]->Verdict(record, ExitCodeFor(record));
    // The run is over, so a blank RunState is passed and the verdict comes from the record alone,
    // not from a step the sequencer may still report.
    if (CSocketPane* pane = socketPane(record.socket))
        pane->ShowBanner(BannerFor(record, RunState{}, scheduler_.now()));
    else
        ShowBanner(BannerFor(record, RunState{}, scheduler_.now()));
    // The beep is for Fail and Error only, and only where the deployment has it switched on; other
    // outcomes stay silent.
    if (record.outcome == Outcome::Fail || record.outcome == Outcome::Error) {
        if (app_.deploy.FailSoundOn()) QApplication::beep();
    }
    // The finished run changes today's figures, and a label may just have been printed, so the
    // printer is asked again without waiting for the timer.
    today_->Refresh();
    CheckPrinter();
}

bool CVelmoraDlg::ConfirmCloseDuringRun() {
    // With no run, or after Shutdown, closing needs no question.
    if (!running_ || shutDown_) return true;
    // An --auto-video window has nobody to answer: closing it stops the run.
    if (!options_.autoRun &&
        !ShowPrompt(this, Tr("CloseDuringTest", "正在测试设备，停止测试并退出软件吗？"), Tr("Prompt", "提示"),
                    PromptIcon::Question))
        return false;
    // Tested again because the run can end by itself while the question is open. StartStopTest
    // would then not stop it but start the next one.
    if (running_) station_->StartStopTest();
    return true;
}

}  // namespace velmora
