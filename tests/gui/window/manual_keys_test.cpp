// Keys, clicks and the preset editor of the main window reach the manual commands: what the
// camera SDK is asked, under the offscreen platform.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "device/device_base.h"
#include "support/fake_camera_sdk.h"
#include "gui_fixture.h"
#include "app/ini_settings.h"
#include "gui/main_layout.h"
#include "gui/main_window.h"
#include "run/manual_commands.h"
#include "gui/preset_info_dlg.h"
#include "station/qt_scheduler.h"
#include "run/sequencer.h"

using velmora::Ctl;

// Drives the window with synthetic key events and button clicks, then reads the calls recorded by
// the fake SDK. Window tests build their own fixture with a logged-in device and a running test,
// because the manual controls work on the sequencer's current device. Moves are checked right
// after the event, while stops arrive over time and are polled for. The preset editor is tested
// without a window, as a dialog over its own table and ini file.
class ManualKeysTest : public QObject {
    Q_OBJECT
private slots:
    void lettersReachTheirCommandsOnlyWhileEnabled();
    void heldArrowSendsOneMoveAndReleaseStops();
    void panelButtonsPressAndRelease();
    void copyOfAnEmptyFieldSaysSo();
    void presetEditorRefusesOutOfRangeAndStores();
};

namespace {
// Declaration order matters: the window and the device hold on to the workspace, SDK, scheduler
// and accounts, so they come last and are destroyed first.
struct Window {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::FixedDeviceAccountSource accounts{{"admin", "pw"}};
    std::unique_ptr<velmora::CVelmoraDlg> w;
    std::shared_ptr<velmora::CDeviceBase> device;
    Window() {
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, guitest::QuietWindow());
        // The lambda reaches the window through this fixture, so the destructor has to take the
        // handler out before w goes.
        scheduler.setTimerHandler([this](int id) { w->OnTimer(id); });
        w->show();
        w->Open();
        // A camera under test, logged in and ready for the manual buttons.
        device = std::make_shared<velmora::CDeviceBase>(sdk, accounts);
        device->serial = "SN1";
        device->handle = 3;
        device->loggedIn = 1;
        // The only capability set here, which is why the lamp button stays disabled later while
        // the pan and tilt button is enabled.
        device->caps.ptz_control = 1;
        velmora::RunState& st = w->sequencer().State();
        st.currentDevice = device;
        st.testRunning = true;
        w->EnableControls(velmora::ControlGroup::ManualTests, true);
    }
    // Runs while w still exists, since members are destroyed after this body. The run state drops
    // its share of the device and the timer handler is emptied, so no timer can call into a window
    // being torn down.
    ~Window() {
        velmora::RunState& st = w->sequencer().State();
        st.testRunning = false;
        st.currentDevice.reset();
        scheduler.setTimerHandler({});
    }
    // sendEvent delivers before it returns, so a caller can check the recorded calls at once. A
    // null target means the window itself; repeat marks the event as keyboard auto-repeat.
    void key(QEvent::Type type, int key, bool repeat = false, QWidget* to = nullptr) {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(to ? to : w.get(), &e);
    }
    // Counts calls of one name with one code, whereas sdk.count takes calls of that name whatever
    // their code.
    int count(const std::string& name, int code) {
        int n = 0;
        for (const auto& c : sdk.callsNamed(name)) n += c.code == code;
        return n;
    }
};
}  // namespace

void ManualKeysTest::lettersReachTheirCommandsOnlyWhileEnabled() {
    Window win;
    QVERIFY(win.ws.ok);
    // Keys pressed while a button has the focus reach the handler too.
    QWidget* focus = win.w->control(Ctl::MicTest);
    // The codes differ, so each count is 1 without clearing in between, and a release that sent
    // the command again would make it 2.
    const std::pair<int, int> keys[] = {{Qt::Key_E, 1101}, {Qt::Key_Q, 1102}, {Qt::Key_A, 1084}};
    for (auto [key, code] : keys) {
        win.key(QEvent::KeyPress, key, false, focus);
        win.key(QEvent::KeyRelease, key, false, focus);
        QCOMPARE(win.count("SystemControl", code), 1);
    }
    // Forgets the three commands above, so that the zero counts below speak only of the disabled
    // state.
    win.sdk.clearCalls();
    win.w->EnableControls(velmora::ControlGroup::ManualTests, false);
    for (int key : {Qt::Key_E, Qt::Key_D, Qt::Key_Left, Qt::Key_T}) {
        win.key(QEvent::KeyPress, key);
        win.key(QEvent::KeyRelease, key);
    }
    // Runs the event loop for a moment, so a command sent from a timer would show up too.
    QTest::qWait(150);
    QCOMPARE(win.sdk.count("SystemControl"), 0);
    QCOMPARE(win.count("PTZControl", KV_PTZ_LEFT), 0);
    // The speed slider works opposite to the rest of the group: enabled while the manual tests are
    // off, disabled once they are on.
    QVERIFY(win.w->control(Ctl::PtzSpeed)->isEnabled());
    // Enabled again: the red and blue lamp stays off on a camera without one, so F does nothing.
    win.w->EnableControls(velmora::ControlGroup::ManualTests, true);
    QVERIFY(!win.w->control(Ctl::PtzSpeed)->isEnabled());
    QVERIFY(win.w->control(Ctl::PtzTest)->isEnabled());
    QVERIFY(!win.w->control(Ctl::RedBlueLamp)->isEnabled());
    win.key(QEvent::KeyPress, Qt::Key_F);
    win.key(QEvent::KeyRelease, Qt::Key_F);
    QCOMPARE(win.sdk.count("SystemControl"), 0);
}

void ManualKeysTest::heldArrowSendsOneMoveAndReleaseStops() {
    Window win;
    // Set before the key press, because the move carries the slider's value as its first argument.
    static_cast<QSlider*>(win.w->control(Ctl::PtzSpeed))->setValue(7);
    win.key(QEvent::KeyPress, Qt::Key_Up);
    for (int i = 0; i < 10; ++i) {  // auto-repeat: release and press pairs marked as repeats
        win.key(QEvent::KeyRelease, Qt::Key_Up, true);
        win.key(QEvent::KeyPress, Qt::Key_Up, true);
    }
    QCOMPARE(win.count("PTZControl", KV_PTZ_UP), 1);
    QCOMPARE(win.sdk.callsNamed("PTZControl")[0].value1, 7);
    // Long enough for a stop wrongly started by one of the repeated releases to be recorded.
    QTest::qWait(300);
    QCOMPARE(win.count("PTZControl", KV_PTZ_STOP), 0);
    win.key(QEvent::KeyRelease, Qt::Key_Up);
    // One real release sends the stop three times, spread over time, hence the polling instead of
    // a plain compare.
    QTRY_COMPARE_WITH_TIMEOUT(win.count("PTZControl", KV_PTZ_STOP), 3, 5000);
}

void ManualKeysTest::panelButtonsPressAndRelease() {
    Window win;
    auto* zoom = static_cast<QPushButton*>(win.w->control(Ctl::ZoomIn));
    // Press and release are sent separately to show that the move starts on the press, not on a
    // completed click.
    QTest::mousePress(zoom, Qt::LeftButton);
    QCOMPARE(win.count("PTZControl", KV_PTZ_ZOOM_IN), 1);
    QTest::mouseRelease(zoom, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(win.count("PTZControl", KV_PTZ_STOP), 3, 5000);
    // The entry with its buttons: 255 with delete.
    static_cast<QLineEdit*>(win.w->control(Ctl::PresetEdit))->setText("255");
    static_cast<QPushButton*>(win.w->control(Ctl::PresetDelete))->click();
    auto presets = win.sdk.callsNamed("PTZPreset");
    QCOMPARE(int(presets.size()), 1);
    QCOMPARE(presets[0].code, KV_PTZ_PRESET_DELETE);
    QCOMPARE(presets[0].value1, 255);
    // The fifth preset button calls 85 by default.
    static_cast<QPushButton*>(win.w->control(static_cast<Ctl>(velmora::manual_ctl::kPresetButtons[4])))->click();
    presets = win.sdk.callsNamed("PTZPreset");
    QCOMPARE(presets.back().code, KV_PTZ_PRESET_CALL);
    QCOMPARE(presets.back().value1, 85);
}

void ManualKeysTest::copyOfAnEmptyFieldSaysSo() {
    Window win;
    static_cast<QPushButton*>(win.w->control(Ctl::CopyCloudId))->click();
    QCOMPARE(win.prompts.last(), QString::fromUtf8("复制失败,ID为空"));
}

void ManualKeysTest::presetEditorRefusesOutOfRangeAndStores() {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::CIniSettings ini(ws.app.ws.DataDir + "config.ini");
    velmora::CPresetInfoDlg::Table table{};
    // Rows hold 101 to 106, all with type 39, which the dialog shows as entry 0 of its command
    // list.
    for (int n = 0; n < 6; ++n) table[size_t(n)] = {39, 101 + n};
    velmora::CPresetInfoDlg dlg(table, ini);
    QCOMPARE(dlg.numberEdit(0)->text(), QString("101"));
    QCOMPARE(dlg.commandList(0)->currentIndex(), 0);
    // Zero is just below the accepted range, while the change to row 4 is valid. Both go into one
    // accept, to show that a single bad row keeps the whole table from being stored.
    dlg.numberEdit(2)->setText("0");
    dlg.numberEdit(4)->setText("85");
    dlg.commandList(4)->setCurrentIndex(1);
    dlg.accept();
    QVERIFY(dlg.result() != QDialog::Accepted);
    QCOMPARE(prompts.last(), QString::fromUtf8("请输入1-255之间的数字"));
    QCOMPARE(prompts.seen.back().caption, QString::fromUtf8("提示"));
    // Ini keys count from 1, so row 4 is value5. Getting the default -1 back means the key was
    // never written.
    QCOMPARE(ini.ReadInt("PresetInfo", "value5", -1), -1);
    // Only the bad row is corrected; the earlier edit of row 4 is still in the dialog and is
    // stored by this second accept.
    dlg.numberEdit(2)->setText("222");
    dlg.accept();
    // Entry 1 of the command list stands for type 8, as entry 0 did for 39.
    QCOMPARE(dlg.table()[4].type, 8);
    QCOMPARE(dlg.table()[4].value, 85);
    QCOMPARE(ini.ReadInt("PresetInfo", "type5", -1), 8);
    QCOMPARE(ini.ReadInt("PresetInfo", "value5", -1), 85);
    QCOMPARE(ini.ReadInt("PresetInfo", "value3", -1), 222);
    QCOMPARE(QString::fromStdString(velmora::PresetCaption(dlg.table()[4], 4)), QString::fromUtf8("设置85\t\t(K)"));
}

QTEST_MAIN(ManualKeysTest)
#include "manual_keys_test.moc"
