// The window started for an unattended line (--auto-video, --json-log): no start-up dialog, the
// stored template, "自动出图" ticked and the run started; message boxes that do not wait; the
// information lines copied to the JSON log as the headless --json prints them; the stored
// auto-video choice left as it was.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "gui/color_list_box.h"
#include "server/dealer_state.h"
#include "support/fake_camera_sdk.h"
#include "gui_fixture.h"
#include "app/ini_settings.h"
#include "gui/main_window.h"
#include "station/qt_scheduler.h"
#include "run/sequencer.h"

using velmora::Ctl;

class AutoVideoTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithoutDialogsAndStartsTheRun();
    void messageBoxesDoNotWait();
    void withoutALogTheWindowAloneShowsTheRun();
};

namespace {

QStringList LogLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

struct Window {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    QString logPath;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log{nullptr, &std::fclose};
    std::unique_ptr<velmora::CVelmoraDlg> w;
    int modalsSeen = 0;

    explicit Window(bool withLog) {
        // A stored template other than the default one, and the stored choice "manual mode".
        const QString forms = QString::fromStdString(ws.app.ws.TestFormDir);
        QFile t(forms + "/shelf.xml");
        if (t.open(QIODevice::WriteOnly))
            t.write("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS devType=\"0\"/>"
                    "<CONFIG_ITEMS count=\"0\"></CONFIG_ITEMS></TEST_CONFIG>\n");
        t.close();
        velmora::CIniSettings ini(ws.app.ws.DataDir + "config.ini");
        ini.WriteString("Config", "testFormName", "shelf");
        ini.WriteInt("Config", "autoTest", 0);

        velmora::MainWindowOptions o;
        o.area = QRect(0, 0, 1600, 900);
        o.dpiScale = 1.0;
        o.autoRun = true;
        if (withLog) {
            logPath = ws.dir.path() + "/lines.jsonl";
            log.reset(std::fopen(logPath.toLocal8Bit().constData(), "w"));
            o.jsonLog = log.get();
        }
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, o);
        scheduler.setTimerHandler([this](int id) { w->OnTimer(id); });
        w->show();
        // A start-up dialog would wait here for an answer nobody gives: it is counted and left.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++modalsSeen;
                modal->close();
            }
        });
        watch.start(50);
        w->Open();
    }
};

}  // namespace

void AutoVideoTest::opensWithoutDialogsAndStartsTheRun() {
    Window win(true);
    QVERIFY(win.ws.ok);
    velmora::CVelmoraDlg& w = *win.w;
    QCOMPARE(win.modalsSeen, 0);
    QVERIFY(win.prompts.seen.empty());
    QCOMPARE(w.currentTemplateText(), QString("shelf"));
    QVERIFY(w.autoVideo());
    QVERIFY(w.running());
    QCOMPARE(static_cast<QAbstractButton*>(w.control(Ctl::Start))->text(), QString::fromUtf8("停止测试"));
    QVERIFY(!w.dealer().LoggedIn());  // no remembered account: logged out, and no dialog asked

    // The log has the run's start as the headless --json prints it: the list emptied, the banner.
    const QStringList lines = LogLines(win.logPath);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QVERIFY(lines[0].startsWith(R"({"kind":"clear","title":"","text":"","serial":"","time":")"));
    QVERIFY(lines[1].startsWith(R"({"kind":"banner","title":"*************************)"));
    // ... and the window shows the same banner.
    QCOMPARE(w.infoList()->count(), 1);
    QVERIFY(w.infoList()->item(0)->text().startsWith("*************************"));

    // Closing the window keeps the operator's stored choice: --auto-video was this run's.
    w.Shutdown();
    velmora::CIniSettings ini(win.ws.app.ws.DataDir + "config.ini");
    QCOMPARE(ini.ReadInt("Config", "autoTest"), 0);
    QCOMPARE(QString::fromStdString(ini.ReadString("testFormName")), QString("shelf"));
}

void AutoVideoTest::messageBoxesDoNotWait() {
    Window win(true);
    velmora::CVelmoraDlg& w = *win.w;
    // As the run shows them (through the view it writes to): each call returns at once (a modal
    // box would wait in exec here until the watch closed it).
    w.sequencer().View().MessageBox("first", "提示");
    w.sequencer().View().MessageBox("second", "提示");
    QCOMPARE(win.modalsSeen, 0);
    QVERIFY(win.prompts.seen.empty());
    // The newest message stays shown, the older one is closed.
    QStringList shown;
    for (QMessageBox* box : w.findChildren<QMessageBox*>())
        if (box->isVisible()) shown << box->text();
    QCOMPARE(shown, QStringList{"second"});
    const QStringList lines = LogLines(win.logPath);
    QCOMPARE(lines.filter(R"("kind":"message")").size(), 2);
    QVERIFY(lines.last().startsWith(R"({"kind":"message","title":"提示","text":"second")"));
    w.Shutdown();
}

void AutoVideoTest::withoutALogTheWindowAloneShowsTheRun() {
    Window win(false);
    QVERIFY(win.w->running());
    QCOMPARE(win.w->infoList()->count(), 1);
    win.w->Shutdown();
}

QTEST_MAIN(AutoVideoTest)
#include "auto_video_test.moc"
