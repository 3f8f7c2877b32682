// The operator console at a glance: the verdict banner from the run record (and its countdown
// while a run waits), information rows as high as their wrapped text, the question before
// closing during a test, the language switch's message, and today's figures from the results
// store.
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <QRegularExpression>

#include <chrono>
#include <memory>

#include "device/device_list_model.h"
#include "device/device_table.h"
#include "gui/color_list_box.h"
#include "gui/main_window.h"
#include "gui/today_strip.h"
#include "gui/verdict_banner.h"
#include "gui_fixture.h"
#include "results/line/line_shipper.h"
#include "results/results_store.h"
#include "results/run_record.h"
#include "run/run_state.h"
#include "run/sequencer.h"
#include "station/qt_scheduler.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"
#include "../../unit/run/label_print_station.h"
#include "run/label_reasons.h"

using velmora::BannerContent;
using velmora::BannerState;
using velmora::Outcome;
using velmora::RunRecord;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Fills in only what the banner tests need. The record id is the same in each record made here, so
// a test that writes to a results store replaces it with NewRecordId() first.
RunRecord Record(Outcome outcome, const char* serial = "SN-0001") {
    RunRecord r;
    r.recordId = "3f2a";
    r.serial = serial;
    r.outcome = outcome;
    return r;
}

// A phase that has begun and not ended: the start time is set and the end time keeps its default.
// Setting endTimeMillis afterwards turns it into a finished phase, as the countdown test does.
velmora::PhaseRecord OpenPhase(const char* name) {
    velmora::PhaseRecord p;
    p.name = name;
    p.startTimeMillis = 1;
    return p;
}

// A window on a fake camera SDK with one listed, selected camera; nothing runs by itself.
struct FakeStation {
    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // scheduler, the SDK, the prompts and the workspace it was built on. Keep it last.
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    std::unique_ptr<velmora::CVelmoraDlg> w;
    // The locale goes to the workspace before the window exists, so the window is built in that
    // language. The camera is listed only after Open(), which leaves a test free to call OnStart()
    // straight away.
    explicit FakeStation(QRect area = QRect(0, 0, 1366, 768), const char* locale = "zh_CN.UTF-8") : ws(locale) {
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, guitest::QuietWindow(area));
        // Passes each timer the scheduler fires on to the window. The lambda holds this and reads
        // w at the time of the call, which is why the destructor has to take it out again.
        scheduler.setTimerHandler([this](int id) { w->OnTimer(id); });
        w->show();
        w->Open();
        // ListCamera() reads searchList[0], so the search result must be in place before the call
        // below.
        sdk.searchList = {{velmora::testing::FakeCameraSdk::MakeRecord("SN1", "192.168.1.201")}};
        ListCamera();
    }
    // The camera as discovery lists it, selected (a stop searches afresh and empties the list).
    void ListCamera() {
        // The camera goes into both the station's table and the visible list, and the row is then
        // selected because a start works on the selected camera. Row 0 is the new camera only
        // while the list is empty, as it is at construction and after a stop.
        velmora::Station& station = w->station();
        station.table().AddFromSearch(&sdk.searchList[0].record, 0);
        station.list().AppendRow({"192.168.1.201", "SN1", ""});
        station.list().SelectRow(0);
    }
    // StartStopTest() is a toggle, so it is called only while a run is going; otherwise it would
    // start one. The destructor body runs before any member is destroyed, so the run is stopped
    // while the window and SDK still exist.
    ~FakeStation() {
        if (w && w->sequencer().Running()) w->sequencer().StartStopTest();
        scheduler.setTimerHandler({});
    }
};

// A printer that takes each job and confirms it when the test runs the worker, waiting at most
// 30 s for it as the station's CUPS output does.
struct HeldPrinter final : velmora::LabelOutput {
    // Counts the jobs that reached the printer, so a test can tell a label still waiting for the
    // worker (0) from one delivered (1).
    int delivered = 0;
    // Answers at once with success and ignores the layout, the values and the keep-waiting
    // callback. The waiting in the test comes from the worker, which does not call this until the
    // test runs it.
    velmora::LabelDelivery Deliver(const velmora::TipsConfig&, const velmora::LabelDeviceValues&, const std::string&,
                                   const velmora::LabelKeepWaiting&) override {
        ++delivered;
        return {velmora::LabelError::kNone, 1, "label", "", ""};
    }
    // The length of the printer wait as the banner counts it: 30000 ms gives "剩余30秒" at the moment
    // the job is handed over.
    std::chrono::milliseconds JobWait() const override { return std::chrono::milliseconds(30000); }
};

// The station on the virtual clock printing to the held printer; the test plays the worker.
struct PrintWaitStation : velmora::testing::LabelPrintStation {
    HeldPrinter printer;
    // The printer member is already constructed when the constructor body runs, so PrintTo() gets
    // a finished object.
    PrintWaitStation() { PrintTo(printer); }
};

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only builds the
// rows for its namesake, which then runs once for each row with fresh local fixtures.
class ConsoleTest : public QObject {
    Q_OBJECT
private slots:
    void bannerSaysWhatTheRecordSays_data();
    void bannerSaysWhatTheRecordSays();
    void labelReasonInTheOperatorsLanguage_data();
    void labelReasonInTheOperatorsLanguage();
    void everyLabelReasonHasWordsInEachLanguage();
    void bannerReadsARecordKeptBeforeTheReasonCode();
    void runningBannerCountsDownTheWait_data();
    void runningBannerCountsDownTheWait();
    void bannerCountsDownTheLabelWaitsOnTheStationClock();
    void headlineReadableFromTwoMetres();
    void windowBannerFollowsTheRunUntilTheNextCamera();
    void rowsHoldTheirWrappedText_data();
    void rowsHoldTheirWrappedText();
    void closingDuringATestAsksFirst_data();
    void closingDuringATestAsksFirst();
    void languageChoiceSaysSoThenCloses();
    void todayFiguresFromTheRuns_data();
    void todayFiguresFromTheRuns();
    void todayStripSurvivesARestart();
    void poolWarningBelowTheMark_data();
    void poolWarningBelowTheMark();
    void printerLightSaysTheQueueState_data();
    void printerLightSaysTheQueueState();
    void lineStoreLightSaysTheSendersState_data();
    void lineStoreLightSaysTheSendersState();
    void lineStoreLightFollowsARealSender();
};

// The first five columns are what goes into the record, the last four what the banner must make of
// it. An empty failure means that no check failed, and an empty label column leaves that part of
// the record blank.
void ConsoleTest::bannerSaysWhatTheRecordSays_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("labelState");
    QTest::addColumn<QString>("labelReason");
    QTest::addColumn<QString>("labelMessage");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::newRow("pass, label printed") << int(Outcome::Pass) << "" << "printed" << "printed" << ""
                                         << int(BannerState::Pass) << U("通过") << "" << U("标签已打印");
    QTest::newRow("fail, the recorder's reason in the operator's words")
        << int(Outcome::Fail) << U("SD卡 未挂载") << "not_printed" << "checks_failed"
        << "a check failed: the label is printed by hand after a manual test" << int(BannerState::Fail) << U("不通过")
        << U("SD卡 未挂载") << U("未打印标签：存在失败的测试项目，请手动测试验证完成后，手动打印标签");
    QTest::newRow("automatic printing off")
        << int(Outcome::Pass) << "" << "skipped" << "disabled" << "automatic printing is off" << int(BannerState::Pass)
        << U("通过") << "" << U("未打印标签：未开启自动打印");
    // These rows fix where the label's reason is taken from. A known code gives the window's own
    // words; with no code, the label phase's fail line is used; an unknown code falls back to the
    // recorded message; with none of these the banner says just "未打印标签".
    QTest::newRow("a paused printer: the code's words, not the record's English")
        << int(Outcome::Fail) << U("打印标签 失败打印机已暂停") << "failed" << "printer_paused"
        << "the check or the print job failed (see the label lines)" << int(BannerState::Fail) << U("不通过")
        << U("打印标签 失败打印机已暂停") << U("未打印标签：打印机已暂停");
    QTest::newRow("a failed print kept without a code: its fail line")
        << int(Outcome::Fail) << U("打印标签 失败: 打印机卡纸") << "failed" << ""
        << "the check or the print job failed (see the label lines)" << int(BannerState::Fail) << U("不通过")
        << U("打印标签 失败: 打印机卡纸") << U("未打印标签：打印标签 失败: 打印机卡纸");
    QTest::newRow("a code the window has no words for: the message as recorded")
        << int(Outcome::Fail) << U("SD卡 未挂载") << "not_printed" << "ribbon_out" << "ribbon out" << int(BannerState::Fail)
        << U("不通过") << U("SD卡 未挂载") << U("未打印标签：ribbon out");
    QTest::newRow("fail, no reason for the label")
        << int(Outcome::Fail) << U("视频测试 长时间未获取到视频流") << "" << "" << "" << int(BannerState::Fail)
        << U("不通过") << U("视频测试 长时间未获取到视频流") << U("未打印标签");
    // The verdict stays a pass and the failure is still shown, marked with "注意：" so that it does
    // not read as the cause of a rejection.
    QTest::newRow("pass with a check that does not count")
        << int(Outcome::Pass) << U("SD卡 未挂载") << "printed" << "printed" << "" << int(BannerState::Pass)
        << U("通过") << U("注意：SD卡 未挂载") << U("标签已打印");
    QTest::newRow("camera lost before its label") << int(Outcome::Error) << "" << "" << "not_reached" << ""
                                                  << int(BannerState::Error) << U("错误") << U("测试未完成，设备已断开")
                                                  << U("未打印标签：测试未进行到打印标签");
    // A stopped run shares the error state with a lost camera, so only the detail line tells them
    // apart. The next row shows that a recorded failure takes the place of such a general detail.
    QTest::newRow("stopped by the operator") << int(Outcome::Aborted) << "" << "" << "" << "" << int(BannerState::Error)
                                             << U("错误") << U("测试被停止") << U("未打印标签");
    QTest::newRow("error after a failed check names the check")
        << int(Outcome::Error) << U("设备登录 失败") << "" << "" << "" << int(BannerState::Error) << U("错误")
        << U("设备登录 失败") << U("未打印标签");
}

void ConsoleTest::bannerSaysWhatTheRecordSays() {
    QFETCH(int, outcome);
    QFETCH(QString, failure);
    QFETCH(QString, labelState);
    QFETCH(QString, labelReason);
    QFETCH(QString, labelMessage);
    QFETCH(int, state);
    QFETCH(QString, headline);
    QFETCH(QString, detail);
    QFETCH(QString, label);
    // Needed although only its language is used: the expected texts are Chinese, and the
    // workspace's locale decides which language the banner speaks.
    guitest::Workspace ws;
    RunRecord r = Record(Outcome(outcome));
    if (!failure.isEmpty()) {
        // A failed print's line belongs to the label phase.
        const std::string phase = labelState == "failed" ? "label" : "sd";
        // The same failure is stored twice, as the first failure and in one of the two lists. For
        // a passed run it goes to the uncounted list, since a counted failure would contradict the
        // pass; for other outcomes it goes to the counted one.
        r.firstFailure = velmora::FailureRef{phase, "", failure.toStdString()};
        (outcome == int(Outcome::Pass) ? r.uncountedFailures : r.countedFailures).push_back(*r.firstFailure);
    }
    r.label.state = labelState.toStdString();
    r.label.reason = labelReason.toStdString();
    r.label.message = labelMessage.toStdString();
    // These runs have ended, so an empty run state and a clock at 0 are enough: whatever the
    // banner says must come from the record alone.
    const BannerContent c = velmora::BannerFor(r, velmora::RunState{}, 0);
    QCOMPARE(int(c.state), state);
    QCOMPARE(c.headline, headline);
    QCOMPARE(c.serial, QString("SN-0001"));
    QCOMPARE(c.detail, detail);
    QCOMPARE(c.label, label);
    // The widget shows what it is given, and a record nobody started leaves it hidden.
    velmora::CVerdictBanner banner;
    banner.Show(c);
    QVERIFY(!banner.isHidden());
    // Shown first and then given an empty record, so this proves that Show() hides a visible
    // banner again, not just that a new one starts hidden.
    banner.Show(velmora::BannerFor(RunRecord{}, velmora::RunState{}, 0));
    QVERIFY(banner.isHidden());
}

void ConsoleTest::labelReasonInTheOperatorsLanguage_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("label");
    const struct {
        const char* reason;
        const char* zh_CN;
        const char* en;
        const char* zh_TW;
    } rows[] = {
        {"printed", "标签已打印", "Label printed", "標籤已列印"},
        {"printer_paused", "未打印标签：打印机已暂停", "No label printed: The printer is paused", "未列印標籤：印表機已暫停"},
        {"printer_not_found", "未打印标签：未找到打印机", "No label printed: No printer found", "未列印標籤：未找到印表機"},
        {"refused_media", "未打印标签：标签与打印机纸张不符", nullptr, nullptr},
        {"verify_failed", "未打印标签：标签上的条码无法识别，未打印", nullptr, nullptr},
        {"not_reached", "未打印标签：测试未进行到打印标签", "No label printed: the test ended before the label was printed",
         "未列印標籤：測試未進行到列印標籤"},
        {"disabled", "未打印标签：未开启自动打印", "No label printed: automatic printing is off", "未列印標籤：未開啟自動列印"},
    };
    // A null text means no row for that language. All seven reasons run in Simplified Chinese and
    // five of them also in English and Traditional Chinese, which gives 7 + 5 + 5 = 17 rows.
    for (const auto& r : rows) {
        QTest::addRow("zh_CN %s", r.reason) << QByteArray("zh_CN.UTF-8") << QString(r.reason) << U(r.zh_CN);
        if (r.en) QTest::addRow("en %s", r.reason) << QByteArray("en_US.UTF-8") << QString(r.reason) << U(r.en);
        if (r.zh_TW) QTest::addRow("zh_TW %s", r.reason) << QByteArray("zh_TW.UTF-8") << QString(r.reason) << U(r.zh_TW);
    }
}

// The banner says why no label was printed from the record's code, in the operator's language.
void ConsoleTest::labelReasonInTheOperatorsLanguage() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, reason);
    QFETCH(QString, label);
    guitest::Workspace ws(locale.constData());
    QVERIFY(ws.ok);
    RunRecord r = Record(Outcome::Fail);
    r.label.state = reason == "printed" ? "printed" : "failed";
    r.label.reason = reason.toStdString();
    // The same general English message in each row. If the banner used it in place of the code,
    // the comparison would fail in all languages, English included.
    r.label.message = "the check or the print job failed (see the label lines)";
    QCOMPARE(velmora::BannerFor(r, velmora::RunState{}, 0).label, label);
}

// Every code the run can record has the operator's words in each language: none is shown as
// its code or as the record's English, and an English window shows no Chinese for it.
void ConsoleTest::everyLabelReasonHasWordsInEachLanguage() {
    for (const char* locale : {"zh_CN.UTF-8", "en_US.UTF-8", "zh_TW.UTF-8"}) {
        // Built anew for each language inside the loop, so the texts read below are in this locale
        // and the previous workspace is gone before the next one is set up.
        guitest::Workspace ws(locale);
        QVERIFY(ws.ok);
        QSet<QString> seen;
        // Walks the codes by number, so it relies on them running from 0 without gaps and on
        // NotReached being the last. A code added after NotReached would not be checked here.
        for (int i = 0; i <= int(velmora::LabelReason::NotReached); ++i) {
            const auto reason = velmora::LabelReason(i);
            RunRecord r = Record(Outcome::Fail);
            r.label.state = "failed";
            r.label.reason = velmora::LabelReasonName(reason);
            r.label.message = "the check or the print job failed (see the label lines)";
            const QString label = velmora::BannerFor(r, velmora::RunState{}, 0).label;
            const QString why = QString::fromStdString(velmora::LabelReasonText(reason));
            const QString where = QStringLiteral("%1 %2: \"%3\"").arg(locale, QString::fromStdString(r.label.reason), label);
            // Printed is the one code that explains no failure, so its reason text must be empty;
            // an empty text for any other code means that its words are missing.
            QVERIFY2(reason == velmora::LabelReason::Printed ? why.isEmpty() : !why.isEmpty(), qPrintable(where));
            // Printed is left out because its code is also an ordinary word of the English label:
            // "No label printed" contains "printed" without showing a code.
            if (reason != velmora::LabelReason::Printed)
                QVERIFY2(!label.contains(QString::fromStdString(r.label.reason)), qPrintable(where));
            QVERIFY2(!label.contains("see the label lines"), qPrintable(where));
            if (QByteArray(locale).startsWith("en"))
                QVERIFY2(!label.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(where));
            // Two reasons with the same words would leave the operator unable to tell them apart.
            // The set is new for each language, so only labels of one language are compared.
            QVERIFY2(!seen.contains(label), qPrintable(where + " says what another reason says"));
            seen.insert(label);
        }
    }
}

// A record kept before records had the reason code reads with the code its message tells, and
// the banner says it in the operator's words.
void ConsoleTest::bannerReadsARecordKeptBeforeTheReasonCode() {
    guitest::Workspace ws("en_US.UTF-8");
    QVERIFY(ws.ok);
    // The label object has a state and a message but no reason key, and the printer is empty with
    // 0 jobs. The reader has to accept this shape and fill in the code itself.
    const char* kept = R"({"record_id":"3f2a","serial":"SN-0001","outcome":"FAIL",
        "counted_failures":[{"phase":"sd","measurement":"","text":"SD card: not mounted"}],
        "first_failure":{"phase":"sd","measurement":"","text":"SD card: not mounted"},
        "label":{"printer":"","jobs":0,"state":"not_printed",
                 "message":"a check failed: the label is printed by hand after a manual test"}})";
    RunRecord r;
    std::string error;
    QVERIFY2(velmora::RecordFromJson(kept, r, &error), error.c_str());
    QCOMPARE(QString::fromStdString(r.label.reason), QString("checks_failed"));
    const BannerContent c = velmora::BannerFor(r, velmora::RunState{}, 0);
    QCOMPARE(c.headline, QString("FAIL"));
    // These are the window's words for checks_failed and not the stored message, which begins "a
    // check failed". That shows the code found while reading is what the banner uses.
    QCOMPARE(c.label, QString("No label printed: Some test items failed: verify them manually, then print the label manually"));
}

void ConsoleTest::runningBannerCountsDownTheWait_data() {
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<bool>("videoReceived");
    QTest::addColumn<int>("videoTicks");
    QTest::addColumn<int>("waitFor");     // TimedWaitFor
    QTest::addColumn<qint64>("deadline");  // of the timed wait, on the station's clock
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("detail");
    using velmora::TimedWaitFor;
    // The video wait is counted in ticks and not by the clock: 14 seconds at tick 0, and 14 - 4 =
    // 10 after four ticks in the next row. Login is still open here too, yet the banner names the
    // video.
    QTest::newRow("video wait just begun") << QStringList{"login", "video"} << false << 0 << int(TimedWaitFor::Nothing)
                                           << qint64(0) << qint64(0) << U("等待视频  剩余14秒");
    // The cloud-ID deadline would give (17000 - 4000) / 1000 = 13 seconds. The expected 10 shows
    // that the video wait goes first until video has been received.
    QTest::newRow("video wait after 4 ticks") << QStringList{"video", "cloud_id"} << false << 4
                                              << int(TimedWaitFor::CloudId) << qint64(17000) << qint64(4000)
                                              << U("等待视频  剩余10秒");
    // The same two open phases, but video has arrived, so the timed wait takes over: 17000 - 9000
    // leaves 8 seconds.
    QTest::newRow("video arrived: the cloud-ID wait counts")
        << QStringList{"video", "cloud_id"} << true << 4 << int(TimedWaitFor::CloudId) << qint64(17000) << qint64(9000)
        << U("等待云ID  剩余8秒");
    // 20000 - 3500 leaves 16500 ms, shown as 17. Rounding up means that a wait with time left
    // never reads 0; the next row has 1 ms left and still shows 1 second.
    QTest::newRow("the report waits for the cloud ID, part of a second rounds up")
        << QStringList{"report"} << true << 0 << int(TimedWaitFor::CloudId) << qint64(20000) << qint64(3500)
        << U("上报服务器：等待云ID  剩余17秒");
    QTest::newRow("the label waits for the cloud ID, its last moment")
        << QStringList{"label"} << true << 0 << int(TimedWaitFor::CloudId) << qint64(17000) << qint64(16999)
        << U("打印标签：等待云ID  剩余1秒");
    QTest::newRow("the label waits for the printer") << QStringList{"label"} << true << 0 << int(TimedWaitFor::Printer)
                                                     << qint64(130000) << qint64(100000) << U("打印标签：等待打印机  剩余30秒");
    // The clock is 1000 ms past the deadline. The remainder is held at 0 instead of turning
    // negative, and the line stays until the printer's answer arrives.
    QTest::newRow("the printer's wait is over, its answer not yet in")
        << QStringList{"label"} << true << 0 << int(TimedWaitFor::Printer) << qint64(30000) << qint64(31000)
        << U("打印标签：等待打印机  剩余0秒");
    QTest::newRow("a phase without a countdown") << QStringList{"items"} << true << 0 << int(TimedWaitFor::Nothing)
                                                 << qint64(0) << qint64(5000) << U("自动测试项目");
    // Both phases are open and wifi was opened later, so taking the last open phase would give the
    // wrong text. The banner must name report.
    QTest::newRow("the walked phase, not the check beside it")
        << QStringList{"report", "wifi"} << true << 0 << int(TimedWaitFor::Nothing) << qint64(0) << qint64(0)
        << U("上报服务器");
}

void ConsoleTest::runningBannerCountsDownTheWait() {
    QFETCH(QStringList, open);
    QFETCH(bool, videoReceived);
    QFETCH(int, videoTicks);
    QFETCH(int, waitFor);
    QFETCH(qint64, deadline);
    QFETCH(qint64, now);
    QFETCH(QString, detail);
    guitest::Workspace ws;
    RunRecord r = Record(Outcome::Running);
    // A phase that ended earlier is never the current one.
    velmora::PhaseRecord done = OpenPhase("factory_settings");
    done.endTimeMillis = 2;
    r.phases.push_back(done);
    for (const QString& p : open) r.phases.push_back(OpenPhase(qPrintable(p)));
    velmora::RunState s;
    s.videoReceived = videoReceived;
    s.videoWaitTicks = videoTicks;
    // The deadline is a point on the same millisecond clock as now, not a length of time, so the
    // seconds shown are the difference between the two.
    s.timedWait = {velmora::TimedWaitFor(waitFor), deadline};
    const BannerContent c = velmora::BannerFor(r, s, now);
    QCOMPARE(int(c.state), int(BannerState::Running));
    QCOMPARE(c.headline, U("测试中"));
    QCOMPARE(c.detail, detail);
    // While the run goes on there is no outcome for the label yet, so that part of the banner
    // stays empty.
    QVERIFY(c.label.isEmpty());
}

// The station on the virtual clock: the label phase waits for the cloud ID, then for the
// printer, and the banner counts each wait down from the run's own state as the clock runs.
void ConsoleTest::bannerCountsDownTheLabelWaitsOnTheStationClock() {
    guitest::Workspace ws;
    PrintWaitStation st;
    st.RunToLabel("");
    QVERIFY(!st.view.firstFrame.empty());
    // Reads the record, the run state and the virtual clock afresh at each call, so the text
    // changes after an advance() without anything being told to update.
    auto detail = [&] { return velmora::BannerFor(st.seq.Record(), st.seq.State(), st.sched.now()).detail; };
    // The layout shows the QR code and the camera has no cloud ID yet.
    QCOMPARE(detail(), U("打印标签：等待云ID  剩余17秒"));
    // The clock moves by 5 s and the count goes from 17 to 12. No real time passes, so the figures
    // are exact on a slow machine too.
    st.sched.advance(5000);
    QCOMPARE(detail(), U("打印标签：等待云ID  剩余12秒"));
    st.dev()->cloudId = "VLMA-120034-KXRTE";
    // The ID is only noticed when the station looks for it again, so the clock has to move on
    // after it is set. Finding it ends the first wait and starts the printer's full 30 seconds,
    // with nothing delivered yet.
    st.sched.advance(1000);  // the next check finds it: the label is printed now
    QCOMPARE(st.printer.delivered, 0);
    QCOMPARE(detail(), U("打印标签：等待打印机  剩余30秒"));
    // 30 - 10.5 leaves 19.5 seconds, which rounds up to 20. The half second makes this line check
    // the rounding as well as the countdown.
    st.sched.advance(10500);  // the worker waits on the printer, the station goes on
    QCOMPARE(detail(), U("打印标签：等待打印机  剩余20秒"));
    // Runs the queued print job here on the test's own thread, which is when Deliver() is called.
    // The answer goes back to the station as posted work, so the countdown ends only after
    // runPosted() below.
    QVERIFY(st.worker->RunNext());
    QCOMPARE(st.printer.delivered, 1);
    st.sched.runPosted();
    QVERIFY2(!detail().contains(U("剩余")), qPrintable(detail()));
    // Gives the run time to finish. Only then does the banner turn from the running phase to the
    // label's result.
    st.sched.advance(2000);
    QCOMPARE(QString::fromStdString(st.seq.Record().label.reason), QString("printed"));
    QCOMPARE(velmora::BannerFor(st.seq.Record(), st.seq.State(), st.sched.now()).label, U("标签已打印"));
}

void ConsoleTest::headlineReadableFromTwoMetres() {
    guitest::Workspace ws("en_US.UTF-8");
    RunRecord r = Record(Outcome::Fail, "LN0273A0000C6D07EF");
    r.firstFailure = velmora::FailureRef{"sd", "", "SD card: not mounted"};
    velmora::CVerdictBanner banner;
    banner.SetScale(1.0);
    // Without a fixed size the layout would depend on the widget's default, and the pixel ranges
    // measured below would not fit the drawing.
    banner.resize(941, velmora::CVerdictBanner::kHeight);  // the video area of a 1366 x 768 window
    banner.Show(velmora::BannerFor(r, velmora::RunState{}, 0));
    QCOMPARE(banner.content().headline, QString("FAIL"));
    const QImage shot = banner.grab().toImage();
    // The headline's ink: light pixels on the red, right of the symbol and left of the details.
    const int from = velmora::CVerdictBanner::kHeight;
    // The right edge comes from the banner's own headline font, so the strip searched covers the
    // word FAIL and leaves out the details drawn beyond it.
    const int to = from + QFontMetrics(banner.headlineFont()).horizontalAdvance("FAIL");
    int top = -1, bottom = -1;
    // Goes through the rows from top to bottom and leaves a row at its first light pixel. top
    // keeps the first row with ink and bottom ends as the last, so -1 in top means that nothing
    // was drawn.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = from; x < to; ++x)
            if (shot.pixelColor(x, y).lightness() > 200) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    QVERIFY2(top >= 0, "no headline drawn");
    // Both rows belong to the headline, hence the + 1: ink from row 20 to row 67 is 48 px high and
    // just passes.
    QVERIFY2(bottom - top + 1 >= 48, qPrintable(QString("headline %1 px high").arg(bottom - top + 1)));
    // The serial number and the check are drawn too: light pixels right of the headline.
    int detailInk = 0;
    // Counts single pixels this time. The 20 px gap keeps the headline's own edge out of the
    // count, and asking for more than 200 pixels means that a few stray ones do not pass for text.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = to + 20; x < shot.width(); ++x) detailInk += shot.pixelColor(x, y).lightness() > 200;
    QVERIFY(detailInk > 200);
}

void ConsoleTest::windowBannerFollowsTheRunUntilTheNextCamera() {
    FakeStation f;
    velmora::CVerdictBanner* banner = f.w->verdictBanner();
    QVERIFY(banner->isHidden());  // nothing tested yet

    // Starts the run on the camera the fixture selected. If the start is refused, the last prompt
    // is printed as the reason, so a failure here explains itself.
    f.w->OnStart();
    QVERIFY2(f.w->sequencer().Running(), qPrintable(f.prompts.last()));
    QVERIFY(banner->isVisible());
    QCOMPARE(int(banner->content().state), int(BannerState::Running));
    QCOMPARE(banner->content().serial, QString("SN1"));
    QCOMPARE(banner->content().detail, U("登录设备"));

    // A failed check, then the run goes to its end: the end line comes a second later and
    // the record's verdict reaches the banner.
    f.w->sequencer().FailCheck(U("SD卡").toStdString(), U("未挂载").toStdString());
    f.w->sequencer().PhaseDone(velmora::Phase::Firmware);
    // The end of the run arrives through timers on the real event loop, so the state is polled for
    // up to 5 s while events are processed. A plain comparison here would still see the running
    // state.
    QTRY_COMPARE_WITH_TIMEOUT(int(banner->content().state), int(BannerState::Fail), 5000);
    const RunRecord& record = f.w->sequencer().Record();
    QCOMPARE(record.outcome, Outcome::Fail);
    QVERIFY(record.firstFailure);
    QCOMPARE(banner->content().headline, U("不通过"));
    QCOMPARE(banner->content().detail, QString::fromStdString(record.firstFailure->text));
    QVERIFY(banner->content().detail.contains(U("未挂载")));
    QCOMPARE(banner->content().serial, QString("SN1"));

    // Stop empties the list; the verdict stays until the next camera starts.
    f.w->OnStart();
    QVERIFY(!f.w->sequencer().Running());
    QCOMPARE(int(banner->content().state), int(BannerState::Fail));
    QVERIFY(banner->isVisible());
    // The stop before this emptied the list, so without listing the camera again there would be
    // nothing selected to start.
    f.ListCamera();
    f.w->OnStart();
    QVERIFY2(f.w->sequencer().Running(), qPrintable(f.prompts.last()));
    QCOMPARE(int(banner->content().state), int(BannerState::Running));
}

void ConsoleTest::rowsHoldTheirWrappedText_data() {
    QTest::addColumn<QRect>("area");
    const QRect small(0, 0, 1366, 768), large(0, 0, 1920, 1040);
    QTest::newRow("1366 x 768") << small;
    QTest::newRow("1920 x 1040") << large;
}

void ConsoleTest::rowsHoldTheirWrappedText() {
    QFETCH(QRect, area);
    FakeStation f(area);
    velmora::CColorListBox* list = f.w->infoList();
    // Chinese can break between characters and English only at spaces, so both are here along with
    // one row that mixes them. The short line stands beside the long ones so that rows of
    // different height are mixed in the list.
    const QStringList lines = {
        U("当前设备测试结束，请进行手动测试或开始下一台测试"),
        U("當前設備測試結束，請進行手動測試或開始下一台測試"),
        "Test of this device finished; test it manually or start the next device",
        U("视频测试:  测试通过"),
        "*************************Start test*************************",
        U("打印标签:  失败存在失败的测试项目，请手动测试验证完成后，手动打印标签 The printer says: media jam, "
          "open the cover and reload the roll"),
    };
    // Eight rounds of six lines make 48 rows, so each text is measured at several places in the
    // list and not only at its top.
    for (int round = 0; round < 8; ++round)
        for (const QString& t : lines) list->AddLine("", t, velmora::InfoKind::Fail);
    // Pending layout work has to be done before the rows are measured, or their heights could
    // still be those from before the text was added.
    QCoreApplication::processEvents();
    const QStringList clipped = guitest::ClippedRows(*list);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
    // The case proves something only when lines do wrap at this width.
    const int width = list->viewport()->width() - 2 * velmora::CColorListBox::kTextInset;
    int wrapped = 0;
    for (int i = 0; i < list->count(); ++i)
        wrapped += guitest::WrappedHeight(list->item(i)->text(), width) > velmora::CColorListBox::kLineHeight;
    QVERIFY2(wrapped > 0, "no line wrapped");
    // The newest line is the one in view.
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(0)).topLeft()));
}

void ConsoleTest::closingDuringATestAsksFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("the operator stops and leaves") << true;
    QTest::newRow("the operator keeps testing") << false;
}

void ConsoleTest::closingDuringATestAsksFirst() {
    QFETCH(bool, answer);
    // Not testing: the window closes without a question.
    {
        // The inner block ends this station before the testing one is created, so the two windows
        // and their prompts do not mix.
        FakeStation idle;
        QVERIFY(idle.w->close());
        QVERIFY(idle.prompts.seen.empty());
    }
    FakeStation f;
    f.w->OnStart();
    QVERIFY(f.w->sequencer().Running());
    // Drops whatever was prompted while starting, so the count of 1 below is the closing question
    // alone.
    f.prompts.seen.clear();
    f.prompts.answer = answer;
    // close() returns false when the window refuses to close, so its result must equal the
    // operator's answer. The checks below follow from the same answer: yes stops the run and hides
    // the window, no leaves both as they were.
    QCOMPARE(f.w->close(), answer);
    QCOMPARE(f.prompts.seen.size(), size_t(1));
    QCOMPARE(int(f.prompts.seen[0].icon), int(velmora::PromptIcon::Question));
    QCOMPARE(f.w->sequencer().Running(), !answer);
    QCOMPARE(f.w->isVisible(), !answer);
    // Stopped as the button stops: the run's record ends as stopped.
    if (answer) QCOMPARE(f.w->sequencer().Record().outcome, Outcome::Aborted);
}

void ConsoleTest::languageChoiceSaysSoThenCloses() {
    FakeStation f;
    // Connected before the choice is made, since a spy records only signals sent after it was
    // created.
    QSignalSpy chosen(f.w.get(), &velmora::CVelmoraDlg::languageChosen);
    f.w->OnStart();
    QVERIFY(f.w->sequencer().Running());
    f.prompts.seen.clear();
    f.w->OnLanguageChosen(2);
    QCOMPARE(f.prompts.seen.size(), size_t(1));  // the message, no question on top of it
    // The message is still in Chinese although English (2) was chosen: the new language takes
    // effect when the program is opened again, as the text itself says.
    QCOMPARE(f.prompts.seen[0].text, U("切换语言成功，请重新打开软件！"));
    QCOMPARE(f.prompts.seen[0].caption, U("提示"));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toInt(), 2);
    QVERIFY(!f.w->sequencer().Running());
    QVERIFY(!f.w->isVisible());
}

void ConsoleTest::todayFiguresFromTheRuns_data() {
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("spanMinutes");
    QTest::addColumn<double>("perHour");
    QTest::newRow("no runs") << 0 << 0 << 0.0;
    QTest::newRow("one run: no rate yet") << 1 << 0 << 0.0;
    // Ten runs in half an hour make 10 / 0.5 = 20 per hour, and six in two hours make 3. A single
    // run gives 0, which stands for no rate yet.
    QTest::newRow("ten runs in half an hour") << 10 << 30 << 20.0;
    QTest::newRow("six runs in two hours") << 6 << 120 << 3.0;
}

void ConsoleTest::todayFiguresFromTheRuns() {
    QFETCH(int, runs);
    QFETCH(int, spanMinutes);
    QFETCH(double, perHour);
    std::vector<velmora::RunRow> rows;
    const int64_t t0 = 1'800'000'000'000;
    for (int i = 0; i < runs; ++i) {
        velmora::RunRow r;
        // Spreads the starts evenly: ten runs in 30 minutes begin at minutes 0, 3, 6 and so on up
        // to 27. The last run is then given an end at minute 30, so first start to last end is
        // exactly the span of the row.
        r.startTimeMillis = runs > 1 ? t0 + int64_t(i) * spanMinutes * 60'000 / runs : t0;
        r.endTimeMillis = runs > 1 && i == runs - 1 ? t0 + int64_t(spanMinutes) * 60'000 : r.startTimeMillis + 1000;
        r.outcome = Outcome::Pass;
        rows.push_back(r);
    }
    // A run still going has no end: it is not part of the rate.
    velmora::RunRow running;
    // Starts 99,000 minutes after the first run. If it were counted, the span would grow so much
    // that the rate would fall to almost nothing and the comparison below would fail.
    running.startTimeMillis = t0 + 99 * 60'000'000LL;
    running.outcome = Outcome::Running;
    rows.push_back(running);
    velmora::DaySummary day;
    day.runs = runs;
    day.passed = runs;
    day.firstPassYield = runs ? 1.0 : 0.0;
    const velmora::TodayFigures f = velmora::TodayFrom(day, rows);
    QCOMPARE(f.tested, runs);
    QCOMPARE(f.passed, runs);
    QVERIFY2(qAbs(f.perHour - perHour) < 0.01, qPrintable(QString::number(f.perHour)));
    // The strip's text: a rate it cannot tell yet is a dash, never "0 per hour".
    const QString text = velmora::TodayText(f);
    // A rate of 0 is expected as a dash, any other without decimals, so 20.0 reads as "20".
    const QString rate = perHour > 0 ? QString::number(perHour, 'f', 0) : QStringLiteral("–");
    QVERIFY2(text.contains(QStringLiteral("每小时 %1台").arg(rate)), qPrintable(text));
}

void ConsoleTest::todayStripSurvivesARestart() {
    guitest::Workspace ws;
    const std::string path = (ws.dir.path() + "/Results/results.sqlite").toStdString();
    // Minutes after today's local midnight: always today, whenever the test runs.
    const int64_t today = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
    {
        // The inner block closes this store before the second one opens the same file, so the
        // figures below can come only from what was saved.
        velmora::ResultsStore store(path);
        QVERIFY(store.Usable());
        const std::pair<const char*, Outcome> runs[] = {
            {"SN-A", Outcome::Pass}, {"SN-B", Outcome::Fail}, {"SN-B", Outcome::Pass}, {"SN-C", Outcome::Pass}};
        int i = 0;
        for (auto [serial, outcome] : runs) {
            RunRecord r = Record(outcome, serial);
            // Record() gives the same id each time; the four runs need ids of their own to be kept
            // as four records.
            r.recordId = velmora::NewRecordId();
            // The runs start at 00:01, 00:02, 00:03 and 00:04, so SN-C is the newest and the
            // second SN-B run comes after its failed one. Both the first-pass figure and the order
            // of the recent list depend on this.
            r.startTimeMillis = today + (1 + i) * 60'000;
            r.endTimeMillis = r.startTimeMillis + 30'000;
            ++i;
            QVERIFY2(store.Write(r), store.LastError().c_str());
        }
    }
    // A new program on the same store: the figures and the last cameras are still there.
    velmora::ResultsStore reopened(path);
    velmora::CTodayStrip strip;
    strip.SetStore(&reopened);
    strip.Refresh();
    // These figures count runs and not cameras: SN-B appears twice, once as a failure and once as
    // a pass. The first-pass rate below counts cameras, and SN-B's later pass does not help it,
    // hence 2 of 3.
    QVERIFY2(strip.figuresText().contains(U("测试 4  通过 3  失败 1")), qPrintable(strip.figuresText()));
    // Three units, two of them passed at their first run.
    QVERIFY2(strip.figuresText().contains(U("直通率 66.7%")), qPrintable(strip.figuresText()));
    const QString recent = strip.recentText();
    // Checked first because a missing SN-C gives index -1, which is smaller than any position and
    // would let the order check below pass.
    QVERIFY(recent.indexOf("SN-C") >= 0);
    QVERIFY2(recent.indexOf("SN-C") < recent.indexOf("SN-A"), qPrintable(recent));  // newest first
    QVERIFY(recent.contains(U("不通过")));
}

void ConsoleTest::poolWarningBelowTheMark_data() {
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("mark");
    QTest::addColumn<bool>("warns");
    // The warning needs strictly fewer than the mark: 19 of 20 warns, 20 of 20 does not. With the
    // mark at 0 the count cannot fall below it, so an empty pool stays quiet.
    QTest::newRow("one below") << 19 << 20 << true;
    QTest::newRow("at the mark") << 20 << 20 << false;
    QTest::newRow("empty pool") << 0 << 20 << true;
    QTest::newRow("mark 0 never warns") << 0 << 0 << false;
}

void ConsoleTest::poolWarningBelowTheMark() {
    QFETCH(int, remaining);
    QFETCH(int, mark);
    QFETCH(bool, warns);
    guitest::Workspace ws;
    velmora::CTodayStrip strip;
    strip.SetPool(remaining, mark);
    QCOMPARE(strip.poolWarning(), warns);
    QVERIFY(strip.poolText().contains(QString::number(remaining)));
    QCOMPARE(strip.poolText().contains(U("不足")), warns);
}

void ConsoleTest::printerLightSaysTheQueueState_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    // A filled dot stands for a queue that can print, an empty one for each fault. The last two
    // rows expect no queue name although the test passes "label" every time.
    QTest::newRow("ready") << int(velmora::LabelError::kNone) << U("● 打印机就绪：label");
    QTest::newRow("paused") << int(velmora::LabelError::kPrinterStopped) << U("○ 打印机已暂停：label");
    QTest::newRow("rejecting") << int(velmora::LabelError::kNotAccepting) << U("○ 打印机不接受任务：label");
    QTest::newRow("not found") << int(velmora::LabelError::kNoPrinter) << U("○ 未找到打印机");
    QTest::newRow("no print service") << int(velmora::LabelError::kPrintServiceDown) << U("○ 打印服务未运行");
}

void ConsoleTest::printerLightSaysTheQueueState() {
    QFETCH(int, state);
    QFETCH(QString, text);
    guitest::Workspace ws;
    velmora::CTodayStrip strip;
    strip.SetPrinter(velmora::LabelError(state), "label");
    QCOMPARE(strip.printerText(), text);
}

void ConsoleTest::lineStoreLightSaysTheSendersState_data() {
    QTest::addColumn<bool>("failing");
    QTest::addColumn<qint64>("queued");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");  // the light's start
    QTest::newRow("all shipped") << false << qint64(0) << QString() << U("● 产线数据库正常");
    // A queued count of -1 means that nothing has been counted yet. It must read as normal and not
    // appear as a number in the text.
    QTest::newRow("not looked yet") << false << qint64(-1) << QString() << U("● 产线数据库正常");
    // Runs still waiting are not a fault by themselves: the dot stays filled while the sender is
    // not failing.
    QTest::newRow("runs on their way") << false << qint64(3) << QString() << U("● 产线数据库：3条待传");
    QTest::newRow("server away") << true << qint64(2) << QStringLiteral("connection refused")
                                 << U("○ 产线数据库故障（2条待传）：connection refused");
    // The reason is 300 characters long and the expected text holds only the first three, as the
    // test compares just the start. The size limit at its end is what proves the rest is cut.
    QTest::newRow("a long reason") << true << qint64(12) << QString(300, QLatin1Char('x'))
                                   << U("○ 产线数据库故障（12条待传）：xxx");
}

void ConsoleTest::lineStoreLightSaysTheSendersState() {
    QFETCH(bool, failing);
    QFETCH(qint64, queued);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    guitest::Workspace ws;
    velmora::CTodayStrip strip;
    QCOMPARE(strip.lineStoreText(), QString());  // no line store: no light
    velmora::ShipperStatus status;
    status.failing = failing;
    status.queued = queued;
    status.lastError = reason.toStdString();
    strip.SetLineStore(status);
    QVERIFY2(strip.lineStoreText().startsWith(text), qPrintable(strip.lineStoreText()));
    // The whole reason is at hand; the strip shows only its start.
    QCOMPARE(strip.lineStoreReason(), reason);
    // The limit is the expected start plus 100 characters, so the 300-character reason would
    // exceed it if shown in full, while the exact place of the cut stays free.
    QVERIFY2(strip.lineStoreText().size() < text.size() + 100, qPrintable(strip.lineStoreText()));
}

// A sender whose server cannot be reached (a unix socket folder that is not there) with one run
// queued: the strip's own refresh shows it failing with the reason, and no light once unset.
void ConsoleTest::lineStoreLightFollowsARealSender() {
    guitest::Workspace ws;
    const std::string path = (ws.dir.path() + "/Results/results.sqlite").toStdString();
    velmora::ResultsStore store(path);
    QVERIFY(store.Usable());
    RunRecord r = Record(Outcome::Pass, "SN-LINE");
    r.recordId = velmora::NewRecordId();
    QVERIFY2(store.Write(r), store.LastError().c_str());
    velmora::ShipperOptions options;
    options.storePath = path;
    // A host given as a path makes the PostgreSQL client look for a unix socket in that folder.
    // The folder does not exist, so connecting fails locally without any network, and its name
    // appears in the error checked below.
    options.url = "postgresql://velmora@/line?host=" + (ws.dir.path() + "/no-such-folder").toStdString();
    // The first retry comes after 60 s, well beyond the 10 s waited below, so the failure stays as
    // it is while the test reads it.
    options.firstRetry = std::chrono::milliseconds(60000);
    velmora::LineShipper shipper(std::move(options));
    velmora::CTodayStrip strip;
    strip.SetLineShipper(&shipper);
    // The sender fails in its own time and the strip picks that up at its own refresh, so the text
    // is polled with events running instead of being read once.
    QTRY_VERIFY2_WITH_TIMEOUT(strip.lineStoreText().startsWith(U("○ 产线数据库故障（1条待传）：")),
                              qPrintable(strip.lineStoreText()), 10000);
    QVERIFY2(strip.lineStoreReason().contains("no-such-folder"), qPrintable(strip.lineStoreReason()));
    strip.SetLineShipper(nullptr);
    QCOMPARE(strip.lineStoreText(), QString());
}

// Supplies main() with a QApplication, which the widgets in these tests need. The moc include
// after it is required because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(ConsoleTest)
#include "console_test.moc"
