// The window with two test sockets: two cameras (the fake SDK, a scripted network) picked up at
// once, each shown in its own pane with its own banner and lines; a click on a pane selects and
// enlarges it; the manual buttons act on the selected socket's camera and the window's value
// boxes show its values.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "device/device_base.h"
#include "gui/color_list_box.h"
#include "gui/main_window.h"
#include "gui/play_wnd.h"
#include "gui/socket_pane.h"
#include "gui/verdict_banner.h"
#include "gui_fixture.h"
#include "run/sequencer.h"
#include "station/qt_scheduler.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"
#include "support/recording_host.h"

using velmora::Ctl;

class SocketsTest : public QObject {
    Q_OBJECT
private slots:
    void twoCamerasShowInTheirOwnPanes();
    void aClickSelectsAndEnlargesAPane();
    void manualButtonsAndValueBoxesFollowTheSelectedSocket();
};

namespace {

struct Window {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::testing::ScriptedNet net;
    velmora::QtScheduler scheduler;
    std::unique_ptr<velmora::CVelmoraDlg> w;

    Window() {
        velmora::MainWindowOptions o = guitest::QuietWindow();
        o.sockets = 2;
        o.net = &net;
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, o);
        scheduler.setTimerHandler([this](int id) { w->OnTimer(id); });
        w->show();
        w->Open();
    }
    ~Window() {
        w->Shutdown();
        scheduler.setTimerHandler({});
    }
    void Plug(const std::string& serial, const std::string& ip) {
        sdk.searchList.push_back({velmora::testing::FakeCameraSdk::MakeRecord(serial, ip)});
        net.answering.insert(ip);
    }
    std::shared_ptr<velmora::CDeviceBase> CameraOf(int socket) { return w->station().sequencer(socket).CurrentDevice(); }
    // Both cameras plugged, the start pressed, both picked up and logged in (bounded: discovery
    // collects once a second).
    bool StartWithTwoCameras() {
        Plug("SNA", "192.168.1.201");
        Plug("SNB", "192.168.1.202");
        if (!w->station().StartSdk()) return false;
        w->OnStart();
        if (!QTest::qWaitFor([this] { return CameraOf(0) && CameraOf(1); }, 10000)) return false;
        for (int socket : {0, 1}) sdk.EmitStatus(CameraOf(socket)->handle, 4, "");
        return QTest::qWaitFor([this] { return sdk.count("RealPlay") >= 2; }, 5000);
    }
    static bool ListHas(const velmora::CColorListBox* list, const QString& part) {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().contains(part)) return true;
        return false;
    }
    int MicCalls(int handle) const {
        int n = 0;
        for (const auto& c : sdk.callsNamed("SystemControl")) n += c.code == 1102 && c.handle == handle;
        return n;
    }
};

}  // namespace

void SocketsTest::twoCamerasShowInTheirOwnPanes() {
    Window win;
    QVERIFY(win.ws.ok);
    velmora::CVelmoraDlg& w = *win.w;
    QCOMPARE(w.socketCount(), 2);
    QVERIFY(w.socketPane(0) && w.socketPane(1));
    // The panes take the main video's place; its own windows and banner are not shown.
    QVERIFY(!w.video(0)->isVisible());
    QVERIFY(!w.verdictBanner()->isVisible());
    const QRect a = w.socketPane(0)->geometry(), b = w.socketPane(1)->geometry();
    QCOMPARE(a.top(), b.top());
    QVERIFY(a.right() < b.left());
    QVERIFY(w.autoVideo());
    QVERIFY(!w.control(Ctl::AutoVideo)->isEnabled());

    QVERIFY(win.StartWithTwoCameras());
    QVERIFY(w.running());
    const std::string first = win.CameraOf(0)->serial, second = win.CameraOf(1)->serial;
    QVERIFY(first != second);
    const QString serials[2] = {QString::fromStdString(first), QString::fromStdString(second)};
    w.RefreshBanner();
    for (int socket : {0, 1}) {
        velmora::CSocketPane& pane = *w.socketPane(socket);
        const velmora::BannerContent& banner = pane.banner()->content();
        QCOMPARE(banner.state, velmora::BannerState::Running);
        QCOMPARE(banner.serial, serials[socket]);
        QVERIFY(pane.caption()->text().contains(serials[socket]));
        // Its camera's pick-up line is in its own list, the other camera's is not.
        QVERIFY(Window::ListHas(pane.infoList(), "SN:" + serials[socket]));
        QVERIFY(!Window::ListHas(pane.infoList(), "SN:" + serials[1 - socket]));
    }
    // Each socket's video was started from its own camera's address.
    const auto plays = win.sdk.callsNamed("RealPlay");
    QCOMPARE(plays.size(), size_t(2));
    QVERIFY(plays[0].text != plays[1].text);
}

void SocketsTest::aClickSelectsAndEnlargesAPane() {
    Window win;
    velmora::CVelmoraDlg& w = *win.w;
    velmora::CSocketPane& left = *w.socketPane(0);
    velmora::CSocketPane& right = *w.socketPane(1);
    QCOMPARE(w.selectedSocket(), 0);
    QVERIFY(!w.socketEnlarged());
    QCOMPARE(left.width(), right.width());

    // A press on the pane's list picks it as well as one on its frame.
    QTest::mouseClick(right.infoList()->viewport(), Qt::LeftButton);
    QCOMPARE(w.selectedSocket(), 1);
    QVERIFY(w.socketEnlarged());
    QVERIFY(right.selected() && !left.selected());
    QVERIFY(right.width() > 1.5 * left.width());

    // The enlarged pane clicked again: all the same size, the selection stays.
    QTest::mouseClick(&right, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!w.socketEnlarged());
    QCOMPARE(w.selectedSocket(), 1);
    QCOMPARE(left.width(), right.width());

    // Another pane clicked: it is the enlarged one now.
    QTest::mouseClick(&left, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(w.selectedSocket(), 0);
    QVERIFY(w.socketEnlarged());
    QVERIFY(left.width() > 1.5 * right.width());
}

void SocketsTest::manualButtonsAndValueBoxesFollowTheSelectedSocket() {
    Window win;
    velmora::CVelmoraDlg& w = *win.w;
    QVERIFY(win.StartWithTwoCameras());
    const int handles[2] = {win.CameraOf(0)->handle, win.CameraOf(1)->handle};
    QVERIFY(handles[0] != handles[1]);
    // As each run says at its end: the manual tests on, its firmware in the value box.
    for (int socket : {0, 1}) {
        velmora::CSocketPane& pane = *w.socketPane(socket);
        pane.EnableControls(velmora::ControlGroup::ManualTests, true);
        pane.SetValueBox(velmora::ValueBox::Firmware, socket == 0 ? "V1.0" : "V2.0");
    }
    auto* mic = static_cast<QPushButton*>(w.control(Ctl::MicTest));
    auto* firmware = static_cast<QLineEdit*>(w.control(Ctl::Firmware));
    QCOMPARE(firmware->text(), QString("V1.0"));

    QTest::mouseClick(w.socketPane(1), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(firmware->text(), QString("V2.0"));
    QVERIFY(mic->isEnabled());
    mic->click();
    QCOMPARE(win.MicCalls(handles[1]), 1);
    QCOMPARE(win.MicCalls(handles[0]), 0);

    // Socket 0's run switches its manual tests off: the window keeps the selected socket's on.
    w.socketPane(0)->EnableControls(velmora::ControlGroup::ManualTests, false);
    QVERIFY(mic->isEnabled());
    // Back on socket 0: its buttons are off, its firmware shown.
    QTest::mouseClick(w.socketPane(0), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!mic->isEnabled());
    QCOMPARE(firmware->text(), QString("V1.0"));
    mic->click();
    QCOMPARE(win.MicCalls(handles[0]), 0);
}

QTEST_MAIN(SocketsTest)
#include "sockets_test.moc"
