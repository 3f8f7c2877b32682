// The operator console at a glance: the verdict banner from the run record (and its countdown
// while a run waits), information rows as high as their wrapped text, the question before
// closing during a test, the language switch's message, and today's figures from the results
// store.
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "device/device_list_model.h"
#include "device/device_table.h"
#include "gui/color_list_box.h"
#include "gui/main_window.h"
#include "gui/today_strip.h"
#include "gui/verdict_banner.h"
#include "gui_fixture.h"
#include "results/results_store.h"
#include "results/run_record.h"
#include "run/run_state.h"
#include "run/sequencer.h"
#include "station/qt_scheduler.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"

using velmora::BannerContent;
using velmora::BannerState;
using velmora::Outcome;
using velmora::RunRecord;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

RunRecord Record(Outcome outcome, const char* serial = "SN-0001") {
    RunRecord r;
    r.recordId = "3f2a";
    r.serial = serial;
    r.outcome = outcome;
    return r;
}

velmora::PhaseRecord OpenPhase(const char* name) {
    velmora::PhaseRecord p;
    p.name = name;
    p.startTimeMillis = 1;
    return p;
}

// A window on a fake camera SDK with one listed, selected camera; nothing runs by itself.
struct FakeStation {
    guitest::Workspace ws;
    guitest::Prompts prompts;
    velmora::testing::FakeCameraSdk sdk;
    velmora::QtScheduler scheduler;
    std::unique_ptr<velmora::CVelmoraDlg> w;
    explicit FakeStation(QRect area = QRect(0, 0, 1366, 768), const char* locale = "zh_CN.UTF-8") : ws(locale) {
        w = std::make_unique<velmora::CVelmoraDlg>(ws.app, scheduler, sdk, guitest::QuietWindow(area));
        scheduler.setTimerHandler([this](int id) { w->OnTimer(id); });
        w->show();
        w->Open();
        sdk.searchList = {{velmora::testing::FakeCameraSdk::MakeRecord("SN1", "192.168.1.201")}};
        ListCamera();
    }
    // The camera as discovery lists it, selected (a stop searches afresh and empties the list).
    void ListCamera() {
        velmora::Station& station = w->station();
        station.table().AddFromSearch(&sdk.searchList[0].record, 0);
        station.list().AppendRow({"192.168.1.201", "SN1", ""});
        station.list().SelectRow(0);
    }
    ~FakeStation() {
        if (w && w->sequencer().Running()) w->sequencer().StartStopTest();
        scheduler.setTimerHandler({});
    }
};

}  // namespace

class ConsoleTest : public QObject {
    Q_OBJECT
private slots:
    void bannerSaysWhatTheRecordSays_data();
    void bannerSaysWhatTheRecordSays();
    void runningBannerCountsDownTheWait_data();
    void runningBannerCountsDownTheWait();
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
};

void ConsoleTest::bannerSaysWhatTheRecordSays_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("labelState");
    QTest::addColumn<QString>("labelMessage");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::newRow("pass, label printed")
        << int(Outcome::Pass) << "" << "printed" << "" << int(BannerState::Pass) << U("通过") << "" << U("标签已打印");
    QTest::newRow("fail, the recorder's reason in the operator's words")
        << int(Outcome::Fail) << U("SD卡 未挂载") << "not_printed"
        << "a check failed: the label is printed by hand after a manual test" << int(BannerState::Fail) << U("不通过")
        << U("SD卡 未挂载") << U("未打印标签：存在失败的测试项目，请手动测试验证完成后，手动打印标签");
    QTest::newRow("automatic printing off")
        << int(Outcome::Pass) << "" << "skipped" << "automatic printing is off" << int(BannerState::Pass) << U("通过")
        << "" << U("未打印标签：未开启自动打印");
    QTest::newRow("a failed print: its fail line")
        << int(Outcome::Fail) << U("打印标签 失败: 打印机卡纸") << "failed" << "the check or the print job failed (see the label lines)"
        << int(BannerState::Fail) << U("不通过") << U("打印标签 失败: 打印机卡纸") << U("未打印标签：打印标签 失败: 打印机卡纸");
    QTest::newRow("a reason the window has no words for is shown as recorded")
        << int(Outcome::Fail) << U("SD卡 未挂载") << "not_printed" << "queue gone" << int(BannerState::Fail)
        << U("不通过") << U("SD卡 未挂载") << U("未打印标签：queue gone");
    QTest::newRow("fail, no reason for the label")
        << int(Outcome::Fail) << U("视频测试 长时间未获取到视频流") << "" << "" << int(BannerState::Fail) << U("不通过")
        << U("视频测试 长时间未获取到视频流") << U("未打印标签");
    QTest::newRow("pass with a check that does not count")
        << int(Outcome::Pass) << U("SD卡 未挂载") << "printed" << "" << int(BannerState::Pass) << U("通过")
        << U("注意：SD卡 未挂载") << U("标签已打印");
    QTest::newRow("camera lost") << int(Outcome::Error) << "" << "" << "" << int(BannerState::Error) << U("错误")
                                 << U("测试未完成，设备已断开") << U("未打印标签");
    QTest::newRow("stopped by the operator") << int(Outcome::Aborted) << "" << "" << "" << int(BannerState::Error)
                                             << U("错误") << U("测试被停止") << U("未打印标签");
    QTest::newRow("error after a failed check names the check")
        << int(Outcome::Error) << U("设备登录 失败") << "" << "" << int(BannerState::Error) << U("错误")
        << U("设备登录 失败") << U("未打印标签");
}

void ConsoleTest::bannerSaysWhatTheRecordSays() {
    QFETCH(int, outcome);
    QFETCH(QString, failure);
    QFETCH(QString, labelState);
    QFETCH(QString, labelMessage);
    QFETCH(int, state);
    QFETCH(QString, headline);
    QFETCH(QString, detail);
    QFETCH(QString, label);
    guitest::Workspace ws;
    RunRecord r = Record(Outcome(outcome));
    if (!failure.isEmpty()) {
        // A failed print's line belongs to the label phase.
        const std::string phase = labelState == "failed" ? "label" : "sd";
        r.firstFailure = velmora::FailureRef{phase, "", failure.toStdString()};
        (outcome == int(Outcome::Pass) ? r.uncountedFailures : r.countedFailures).push_back(*r.firstFailure);
    }
    r.label.state = labelState.toStdString();
    r.label.message = labelMessage.toStdString();
    const BannerContent c = velmora::BannerFor(r, velmora::RunState{});
    QCOMPARE(int(c.state), state);
    QCOMPARE(c.headline, headline);
    QCOMPARE(c.serial, QString("SN-0001"));
    QCOMPARE(c.detail, detail);
    QCOMPARE(c.label, label);
    // The widget shows what it is given, and a record nobody started leaves it hidden.
    velmora::CVerdictBanner banner;
    banner.Show(c);
    QVERIFY(!banner.isHidden());
    banner.Show(velmora::BannerFor(RunRecord{}, velmora::RunState{}));
    QVERIFY(banner.isHidden());
}

void ConsoleTest::runningBannerCountsDownTheWait_data() {
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<bool>("videoReceived");
    QTest::addColumn<int>("videoTicks");
    QTest::addColumn<int>("cloudCountdown");
    QTest::addColumn<QString>("detail");
    QTest::newRow("video wait just begun") << QStringList{"login", "video"} << false << 0 << 0
                                           << U("等待视频  剩余14秒");
    QTest::newRow("video wait after 4 ticks") << QStringList{"video", "cloud_id"} << false << 4 << 15
                                              << U("等待视频  剩余10秒");
    QTest::newRow("video arrived: the cloud-ID wait counts")
        << QStringList{"video", "cloud_id"} << true << 4 << 7 << U("等待云ID  剩余8秒");
    QTest::newRow("a phase without a countdown") << QStringList{"items"} << true << 0 << 3 << U("自动测试项目");
    QTest::newRow("the walked phase, not the check beside it")
        << QStringList{"report", "wifi"} << true << 0 << 0 << U("上报服务器");
}

void ConsoleTest::runningBannerCountsDownTheWait() {
    QFETCH(QStringList, open);
    QFETCH(bool, videoReceived);
    QFETCH(int, videoTicks);
    QFETCH(int, cloudCountdown);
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
    s.cloudIdCountdown = cloudCountdown;
    const BannerContent c = velmora::BannerFor(r, s);
    QCOMPARE(int(c.state), int(BannerState::Running));
    QCOMPARE(c.headline, U("测试中"));
    QCOMPARE(c.detail, detail);
    QVERIFY(c.label.isEmpty());
}

void ConsoleTest::headlineReadableFromTwoMetres() {
    guitest::Workspace ws("en_US.UTF-8");
    RunRecord r = Record(Outcome::Fail, "LN0273A0000C6D07EF");
    r.firstFailure = velmora::FailureRef{"sd", "", "SD card: not mounted"};
    velmora::CVerdictBanner banner;
    banner.SetScale(1.0);
    banner.resize(941, velmora::CVerdictBanner::kHeight);  // the video area of a 1366 x 768 window
    banner.Show(velmora::BannerFor(r, velmora::RunState{}));
    QCOMPARE(banner.content().headline, QString("FAIL"));
    const QImage shot = banner.grab().toImage();
    // The headline's ink: light pixels on the red, right of the symbol and left of the details.
    const int from = velmora::CVerdictBanner::kHeight;
    const int to = from + QFontMetrics(banner.headlineFont()).horizontalAdvance("FAIL");
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = from; x < to; ++x)
            if (shot.pixelColor(x, y).lightness() > 200) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    QVERIFY2(top >= 0, "no headline drawn");
    QVERIFY2(bottom - top + 1 >= 48, qPrintable(QString("headline %1 px high").arg(bottom - top + 1)));
    // The serial number and the check are drawn too: light pixels right of the headline.
    int detailInk = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = to + 20; x < shot.width(); ++x) detailInk += shot.pixelColor(x, y).lightness() > 200;
    QVERIFY(detailInk > 200);
}

void ConsoleTest::windowBannerFollowsTheRunUntilTheNextCamera() {
    FakeStation f;
    velmora::CVerdictBanner* banner = f.w->verdictBanner();
    QVERIFY(banner->isHidden());  // nothing tested yet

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
    const QStringList lines = {
        U("当前设备测试结束，请进行手动测试或开始下一台测试"),
        U("當前設備測試結束，請進行手動測試或開始下一台測試"),
        "Test of this device finished; test it manually or start the next device",
        U("视频测试:  测试通过"),
        "*************************Start test*************************",
        U("打印标签:  失败存在失败的测试项目，请手动测试验证完成后，手动打印标签 The printer says: media jam, "
          "open the cover and reload the roll"),
    };
    for (int round = 0; round < 8; ++round)
        for (const QString& t : lines) list->AddLine("", t, velmora::InfoKind::Fail);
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
        FakeStation idle;
        QVERIFY(idle.w->close());
        QVERIFY(idle.prompts.seen.empty());
    }
    FakeStation f;
    f.w->OnStart();
    QVERIFY(f.w->sequencer().Running());
    f.prompts.seen.clear();
    f.prompts.answer = answer;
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
    QSignalSpy chosen(f.w.get(), &velmora::CVelmoraDlg::languageChosen);
    f.w->OnStart();
    QVERIFY(f.w->sequencer().Running());
    f.prompts.seen.clear();
    f.w->OnLanguageChosen(2);
    QCOMPARE(f.prompts.seen.size(), size_t(1));  // the message, no question on top of it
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
        r.startTimeMillis = runs > 1 ? t0 + int64_t(i) * spanMinutes * 60'000 / runs : t0;
        r.endTimeMillis = runs > 1 && i == runs - 1 ? t0 + int64_t(spanMinutes) * 60'000 : r.startTimeMillis + 1000;
        r.outcome = Outcome::Pass;
        rows.push_back(r);
    }
    // A run still going has no end: it is not part of the rate.
    velmora::RunRow running;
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
}

void ConsoleTest::todayStripSurvivesARestart() {
    guitest::Workspace ws;
    const std::string path = (ws.dir.path() + "/Results/results.sqlite").toStdString();
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        velmora::ResultsStore store(path);
        QVERIFY(store.Usable());
        const std::pair<const char*, Outcome> runs[] = {
            {"SN-A", Outcome::Pass}, {"SN-B", Outcome::Fail}, {"SN-B", Outcome::Pass}, {"SN-C", Outcome::Pass}};
        int i = 0;
        for (auto [serial, outcome] : runs) {
            RunRecord r = Record(outcome, serial);
            r.recordId = velmora::NewRecordId();
            r.startTimeMillis = now - (10 - i) * 60'000;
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
    QVERIFY2(strip.figuresText().contains(U("测试 4  通过 3  失败 1")), qPrintable(strip.figuresText()));
    // Three units, two of them passed at their first run.
    QVERIFY2(strip.figuresText().contains(U("直通率 66.7%")), qPrintable(strip.figuresText()));
    const QString recent = strip.recentText();
    QVERIFY(recent.indexOf("SN-C") >= 0);
    QVERIFY2(recent.indexOf("SN-C") < recent.indexOf("SN-A"), qPrintable(recent));  // newest first
    QVERIFY(recent.contains(U("不通过")));
}

void ConsoleTest::poolWarningBelowTheMark_data() {
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("mark");
    QTest::addColumn<bool>("warns");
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

QTEST_MAIN(ConsoleTest)
#include "console_test.moc"
