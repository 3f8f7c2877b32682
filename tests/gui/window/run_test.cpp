// A camsim camera tested through the window: the list fills from discovery, a start without a
// selected row is refused, a start on the camera logs in, shows its video and writes coloured
// lines and the firmware box; at the end line the verdict banner says what the run record says
// and every row of the list is whole; a stop gives the controls back and clears the video
// windows. A camera that passes and one without its SD card, in the Chinese and the English
// window.
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>

#include "../../integration/netsdk/camsim_fixture.h"
#include "gui/color_list_box.h"
#include "gui/verdict_banner.h"
#include "app/language.h"
#include "results/run_record.h"
#include "gui_fixture.h"
#include "gui/main_window.h"
#include "device/net_sdk.h"
#include "gui/play_wnd.h"
#include "station/qt_scheduler.h"
#include "run/sequencer.h"
#include "run/test_config.h"

using velmora::Ctl;

namespace {

// An ordinary camera with a mounted SD card, and the same camera whose card is not mounted.
const char* kProfile =
    "serial = NVS-GUI-0001\n"
    "device_type = NVS-IPCAM-GUI\n"
    "password = 907382\n"
    "video_size = 640x360\n"
    "video_key_interval = 25\n"
    "capabilities = ptz_control,audio_support,storage_support\n";
const char* kNoSdProfile =
    "serial = NVS-GUI-0002\n"
    "device_type = NVS-IPCAM-GUI\n"
    "password = 907382\n"
    "video_size = 640x360\n"
    "video_key_interval = 25\n"
    "capabilities = storage_support\n"
    "sd1_mounted = 0\n"
    "sd1_total = 0\n"
    "sd1_used = 0\n";
// Tested as a WiFi camera, it has no WiFi module: a check that fails the camera.
const char* kNoWifiProfile =
    "serial = NVS-GUI-0003\n"
    "device_type = NVS-IPCAM-GUI\n"
    "password = 907382\n"
    "video_size = 640x360\n"
    "video_key_interval = 25\n"
    "capabilities = storage_support\n";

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
    void camsimCameraThroughTheWindow_data();
    void camsimCameraThroughTheWindow();
};

void RunTest::camsimCameraThroughTheWindow_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("devType");  // the template's device type: 1 tests a WiFi camera
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("failedPhase");  // the record's first failure; empty: none
    QTest::addColumn<QString>("shotName");     // the screenshot's file name; empty: none
    for (const char* locale : {"zh_CN.UTF-8", "en_US.UTF-8"}) {
        const QByteArray l(locale);
        const QString shot = l.startsWith("en") ? "main-window-en-%1.png" : "main-window-%1.png";
        QTest::addRow("passing camera, %s", locale)
            << l << QByteArray(kProfile) << 0 << "NVS-GUI-0001" << int(velmora::Outcome::Pass) << "" << shot.arg("pass");
        QTest::addRow("no SD card: passes with a note, %s", locale)
            << l << QByteArray(kNoSdProfile) << 0 << "NVS-GUI-0002" << int(velmora::Outcome::Pass) << "sd" << "";
        QTest::addRow("WiFi camera without WiFi: fails, %s", locale)
            << l << QByteArray(kNoWifiProfile) << 1 << "NVS-GUI-0003" << int(velmora::Outcome::Fail) << "wifi"
            << shot.arg("fail");
    }
}

void RunTest::camsimCameraThroughTheWindow() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, profile);
    QFETCH(int, devType);
    QFETCH(QString, serial);
    QFETCH(int, outcome);
    QFETCH(QString, failedPhase);
    QFETCH(QString, shotName);
    const bool passes = outcome == int(velmora::Outcome::Pass);
    velmora::testing::Camsim sim({}, profile.toStdString());
    QVERIFY(sim.ready());
    ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
    ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "127.255.255.255", 1);
    ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);

    guitest::Workspace ws(locale.constData());
    QVERIFY(ws.ok);
    auto text = [](const char* key, const char* chinese) { return QString::fromStdString(velmora::GetText(key, chinese)); };
    guitest::Prompts prompts;
    velmora::QtScheduler scheduler;
    velmora::NetSdk sdk;
    velmora::MainWindowOptions o;
    // scripts/screenshot runs this under Xvfb and keeps a picture of the window at each run's
    // end line in this folder; the window then takes the whole screen as it does for the operator.
    const QString shotDir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (shotDir.isEmpty()) {
        o.area = QRect(0, 0, 1600, 900);
        o.dpiScale = 1.0;
    }
    o.startupDialogs = false;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, o);
    scheduler.setTimerHandler([&](int id) { w.OnTimer(id); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Open();
    // The template as loaded, tested as the row's device type (put back however the row ends).
    velmora::theTestConfig.devType = devType;
    struct PutBack {
        ~PutBack() { velmora::theTestConfig.devType = 0; }
    } putBack;
    // No template items: the run goes from the factory steps to the finishing stages.
    auto* start = static_cast<QAbstractButton*>(w.control(Ctl::Start));

    // A start without a selected row.
    start->click();
    QCOMPARE(prompts.last(), text("TestInfo_MSG_4", "请选择一个测试设备"));
    QCOMPARE(start->text(), text("StartTest", "开始测试"));

    QTRY_VERIFY_WITH_TIMEOUT(w.deviceListView()->topLevelItemCount() == 1, 30000);
    QCOMPARE(w.deviceListView()->topLevelItem(0)->text(1), serial);
    w.deviceListView()->setCurrentItem(w.deviceListView()->topLevelItem(0));
    start->click();
    QCOMPARE(start->text(), text("StopTest", "停止测试"));
    QVERIFY(!w.control(Ctl::AutoVideo)->isEnabled());

    // Login, then live video: the first picture is the video test's pass.
    const QString videoPass = text("VideoTest", "视频测试") + ":  " + text("Passed", "测试通过");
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

    // The end line, then the verdict: the banner says what the record says.
    const QString endLine = text("TestInfo_MSG_5", "当前设备测试结束，请进行手动测试或开始下一台测试");
    QTRY_VERIFY_WITH_TIMEOUT(FindLine(w.infoList(), endLine) >= 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(w.sequencer().Record().Finished(), 30000);
    const velmora::RunRecord& record = w.sequencer().Record();
    QVERIFY2(int(record.outcome) == outcome,
             qPrintable(QString("record %1, first failure: %2")
                            .arg(QString::fromStdString(velmora::OutcomeName(record.outcome)),
                                 QString::fromStdString(record.firstFailure ? record.firstFailure->phase + " " +
                                                                                  record.firstFailure->text
                                                                            : std::string("none")))));
    const velmora::BannerContent verdict = w.verdictBanner()->content();
    QVERIFY(w.verdictBanner()->isVisible());
    QCOMPARE(verdict.headline, passes ? text("Verdict_Pass", "通过") : text("Verdict_Fail", "不通过"));
    QCOMPARE(verdict.serial, serial);
    if (failedPhase.isEmpty()) {
        QVERIFY2(verdict.detail.isEmpty(), qPrintable(verdict.detail));
    } else {
        QVERIFY(record.firstFailure);
        QCOMPARE(QString::fromStdString(record.firstFailure->phase), failedPhase);
        QVERIFY(verdict.detail.endsWith(QString::fromStdString(record.firstFailure->text)));
    }
    QCOMPARE(verdict.label.isEmpty(), false);
    // An English window writes no Chinese but what the camera sent (the list's lines are
    // "title:  text"; every title comes from the catalogue).
    if (locale.startsWith("en")) {
        static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QStringList chinese;
        for (int i = 0; i < w.infoList()->count(); ++i)
            if (w.infoList()->item(i)->text().contains(han)) chinese << w.infoList()->item(i)->text();
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join("\n")));
    }
    QCoreApplication::processEvents();
    const QStringList clipped = guitest::ClippedRows(*w.infoList());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
    if (!shotDir.isEmpty() && !shotName.isEmpty()) QVERIFY(w.grab().save(shotDir + "/" + shotName));

    // Stop: the button, the controls and the video windows.
    start->click();
    QCOMPARE(start->text(), text("StartTest", "开始测试"));
    QVERIFY(w.control(Ctl::AutoVideo)->isEnabled());
    // The verdict stays after the stop, until the next camera starts.
    QCOMPARE(w.verdictBanner()->content().headline, verdict.headline);
    QVERIFY(!w.video(0)->hasPicture());
    // No picture arrives after the stop.
    QTest::qWait(500);
    QVERIFY(!w.video(0)->hasPicture());
    w.Shutdown();
}

QTEST_MAIN(RunTest)
#include "run_test.moc"
