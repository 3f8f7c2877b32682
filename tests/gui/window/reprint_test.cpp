// The window's "按记录重打标签": the information list's context menu offers it; a reprint runs
// on a worker, prints the camera's label from its run record through the private CUPS, records
// it, and answers with a prompt; a camera that did not pass is refused the same way.
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "cups_sandbox.h"
#include "gui/main_window.h"
#include "gui_fixture.h"
#include "results/results_store.h"
#include "run/templates.h"
#include "station/qt_scheduler.h"
#include "support/fake_camera_sdk.h"

// Runs the real window against a sandboxed print server and a results store seeded with one passed
// and one failed run. The server address, the template and the records must be in place before the
// window starts a reprint. Each reprint is followed through its completion signal, the prompt and
// the number of jobs, and at the end the stored record is read back.
class ReprintTest : public QObject {
    Q_OBJECT
private slots:
    void reprintFromTheWindowPrintsAndRecords();
};

namespace {

// Builds a finished run lasting one second. A failed one gets a counted failure, and its first
// failure is a copy of that entry; a passed one has neither.
velmora::RunRecord Run(const std::string& serial, velmora::Outcome outcome) {
    velmora::RunRecord r;
    r.recordId = velmora::NewRecordId();
    r.templateName = "Cam";
    r.serial = serial;
    r.cloudId = "VLM-" + serial;
    r.startTimeMillis = 1798000000000;
    r.endTimeMillis = r.startTimeMillis + 1000;
    r.outcome = outcome;
    if (outcome == velmora::Outcome::Fail) {
        r.countedFailures.push_back({"sd", "", "no SD card"});
        r.firstFailure = r.countedFailures.front();
    }
    return r;
}

}  // namespace

void ReprintTest::reprintFromTheWindowPrintsAndRecords() {
    velmora::testing::CupsSandbox sandbox;
    QVERIFY2(sandbox.ok(), sandbox.log.c_str());
    // Set for the whole process, so it is removed again at the end of the test.
    qputenv("CUPS_SERVER", sandbox.socket().c_str());
    guitest::Workspace ws;
    QVERIFY(ws.ok);
    ws.app.deploy.PrintJobWaitSeconds = "30";
    std::string detail;
    QCOMPARE(velmora::AddTemplate(ws.app.ws.TestFormDir, "Cam", 0, "https://app.example/get", &detail),
             velmora::kAddTemplateOk);
    {
        // The inner scope closes this writing store before the window works on the same path.
        velmora::ResultsStore store(velmora::ResultsStorePath(ws.app.ws));
        QVERIFY(store.Write(Run("EF00000000000011", velmora::Outcome::Pass)));
        QVERIFY(store.Write(Run("EF00000000000012", velmora::Outcome::Fail)));
    }
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    velmora::CVelmoraDlg w(ws.app, scheduler, sdk, guitest::QuietWindow());
    w.show();

    // The entry is in the information list's context menu.
    QWidget* info = w.control(velmora::Ctl::TestInfo);
    QCOMPARE(info->contextMenuPolicy(), Qt::CustomContextMenu);
    // Never left open, whatever the checks below find.
    QTimer::singleShot(5000, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    // Queued before the signal is emitted, because a menu may run its own event loop inside the
    // emit, and then only a timer can look at it and close it.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QString::fromUtf8("按记录重打标签..."));
        menu->close();
    });
    emit info->customContextMenuRequested(QPoint(5, 5));

    // Created before the first start, so the signal cannot be missed.
    QSignalSpy done(&w, &velmora::CVelmoraDlg::reprintDone);
    QVERIFY(w.StartReprint("EF00000000000011", "label fell off"));
    // The event loop has not run since the first start, so that reprint is still outstanding.
    QVERIFY(!w.StartReprint("EF00000000000011", "twice"));  // one at a time
    // A minute leaves room for the 30 seconds the deploy settings allow for the print job.
    QVERIFY(done.wait(60000));
    // Taking the entry out empties the spy, so the next takeFirst reads the second reprint's
    // answer.
    QCOMPARE(done.takeFirst().at(0).toBool(), true);
    QCOMPARE(prompts.last(), QString::fromUtf8("已按记录重打 EF00000000000011 的标签"));
    QCOMPARE(sandbox.Jobs().size(), std::size_t(1));

    // The start itself is accepted for a failed camera; the refusal comes later, as false in the
    // signal.
    QVERIFY(w.StartReprint("EF00000000000012", "lost"));
    QVERIFY(done.wait(60000));
    QCOMPARE(done.takeFirst().at(0).toBool(), false);
    QVERIFY2(prompts.last().contains("EF00000000000012") && prompts.last().contains("FAIL"), qPrintable(prompts.last()));
    // Still the one job from before, so the refused reprint sent nothing to the printer.
    QCOMPARE(sandbox.Jobs().size(), std::size_t(1));

    velmora::ResultsStore store(velmora::ResultsStorePath(ws.app.ws), velmora::ResultsStore::Options{.readOnly = true});
    const velmora::FindResult found = store.Find("EF00000000000011");
    QVERIFY(found.record);
    // One entry only: the start turned away as a second one left no trace in the record.
    QCOMPARE(found.record->label.reprints.size(), std::size_t(1));
    QCOMPARE(found.record->label.reprints[0].reason, std::string("label fell off"));
    QCOMPARE(found.record->label.reprints[0].state, std::string("printed"));
    qunsetenv("CUPS_SERVER");
}

QTEST_MAIN(ReprintTest)
#include "reprint_test.moc"
