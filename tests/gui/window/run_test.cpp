// A camsim camera tested through the window: the list fills from discovery, a start without a
// selected row is refused, a start on the camera logs in, shows its video and writes coloured
// lines and the firmware box; a stop gives the controls back and clears the video windows.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>

#include "../../integration/netsdk/camsim_fixture.h"
#include "gui/color_list_box.h"
#include "gui_fixture.h"
#include "gui/main_window.h"
#include "device/net_sdk.h"
#include "gui/play_wnd.h"
#include "station/qt_scheduler.h"
#include "run/sequencer.h"

using velmora::Ctl;

namespace {

const char* kProfile =
    "serial = NVS-GUI-0001\n"
    "device_type = NVS-IPCAM-GUI\n"
    "password = 907382\n"
    "video_size = 640x360\n"
    "video_key_interval = 25\n";

// The line of the list whose text starts with `prefix`, or -1.
int FindLine(const velmora::CColorListBox* list, const QString& prefix) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(prefix)) return i;
    return -1;
}

}  // namespace

class RunTest : public QObject {
    Q_OBJECT
private slots:
    void camsimCameraThroughTheWindow();
};

void RunTest::camsimCameraThroughTheWindow() {
    velmora::testing::Camsim sim({}, kProfile);
    QVERIFY(sim.ready());
    ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
    ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "127.255.255.255", 1);
    ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);

    guitest::Workspace ws;
    QVERIFY(ws.ok);
    guitest::Prompts prompts;
    velmora::QtScheduler scheduler;
    velmora::NetSdk sdk;
    velmora::MainWindowOptions o;
    // scripts/screenshot runs this under Xvfb and keeps a picture of the window mid-run; the
    // window then takes the whole screen as it does for the operator.
    const QString shot = qEnvironmentVariable("VELMORA_SCREENSHOT");
    if (shot.isEmpty()) {
        o.area = QRect(0, 0, 1600, 900);
        o.dpiScale = 1.0;
    }
    o.startupDialogs = false;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, o);
    scheduler.setTimerHandler([&](int id) { w.OnTimer(id); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Open();
    // No template items: the run goes from the factory steps to the finishing stages.
    auto* start = static_cast<QAbstractButton*>(w.control(Ctl::Start));

    // A start without a selected row.
    start->click();
    QCOMPARE(prompts.last(), QString::fromUtf8("请选择一个测试设备"));
    QCOMPARE(start->text(), QString::fromUtf8("开始测试"));

    QTRY_VERIFY_WITH_TIMEOUT(w.deviceListView()->topLevelItemCount() == 1, 30000);
    QCOMPARE(w.deviceListView()->topLevelItem(0)->text(1), QString("NVS-GUI-0001"));
    w.deviceListView()->setCurrentItem(w.deviceListView()->topLevelItem(0));
    start->click();
    QCOMPARE(start->text(), QString::fromUtf8("停止测试"));
    QVERIFY(!w.control(Ctl::AutoVideo)->isEnabled());

    // Login, then live video: the first picture is the video test's pass.
    const QString videoPass = QString::fromUtf8("视频测试:  测试通过");
    QTRY_VERIFY_WITH_TIMEOUT(FindLine(w.infoList(), videoPass) >= 0, 30000);
    const int line = FindLine(w.infoList(), videoPass);
    QCOMPARE(w.infoList()->codeAt(line), velmora::ColourCodeOf(velmora::InfoKind::Pass));
    QVERIFY(w.video(0)->hasPicture());
    QCOMPARE(w.video(0)->picture().size(), w.video(0)->size());
    // The banner of the run sits below everything written after it.
    const int banner = FindLine(w.infoList(), "*************************");
    QVERIFY(banner > line);
    QCOMPARE(w.infoList()->codeAt(banner), velmora::ColourCodeOf(velmora::InfoKind::Banner));
    QVERIFY(!static_cast<QLineEdit*>(w.control(Ctl::Firmware))->text().isEmpty());
    // For the record (not a check): how long the newest picture waited between the player's
    // sink and the end of its paint.
    qInfo("video window: %llu pictures painted, last sink-to-painted %lld us",
          static_cast<unsigned long long>(w.video(0)->picturesShown()),
          static_cast<long long>(w.video(0)->lastSinkToPaintUs()));

    if (!shot.isEmpty()) {
        QTest::qWait(2500);  // a few more lines and pictures for the picture
        QVERIFY(w.grab().save(shot));
    }

    // Stop: the button, the controls and the video windows.
    start->click();
    QCOMPARE(start->text(), QString::fromUtf8("开始测试"));
    QVERIFY(w.control(Ctl::AutoVideo)->isEnabled());
    QVERIFY(!w.video(0)->hasPicture());
    // No picture arrives after the stop.
    QTest::qWait(500);
    QVERIFY(!w.video(0)->hasPicture());
    w.Shutdown();
}

QTEST_MAIN(RunTest)
#include "run_test.moc"
