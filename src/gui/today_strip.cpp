/*
 * Turns the results store's records and a few outside states into one row of labels. Refresh pulls
 * from the store: the day's counts and run list pass through TodayFrom and TodayText into the
 * figures, and a second query fills the recent verdicts. The login, pool and printer lights are
 * pushed in by their setters and keep their last state until the next call. The line store's light
 * is polled by a timer that runs only while a shipper is set. The labels themselves hold the shown
 * state, and the text getters read it back from them.
 */
#include "gui/today_strip.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

#include "app/language.h"

namespace velmora {
namespace {

QString Text(const char* key, const char* chinese) { return QString::fromStdString(GetText(key, chinese)); }

// A verdict of the recent list: its word and its colour.
QString VerdictWord(Outcome o) {
    // A skipped run reads as passed. Error and Aborted leave the switch and share the fallback
    // word, as would an outcome outside the enum; VerdictColour groups them the same way, so word
    // and colour agree.
    switch (o) {
    case Outcome::Pass:
    case Outcome::Skip: return Text("Verdict_Pass", "通过");
    case Outcome::Fail: return Text("Verdict_Fail", "不通过");
    case Outcome::Running: return Text("Verdict_Running", "测试中");
    case Outcome::Error:
    case Outcome::Aborted: break;
    }
    return Text("Verdict_Error", "错误");
}

const char* VerdictColour(Outcome o) {
    switch (o) {
    case Outcome::Pass:
    case Outcome::Skip: return "#00963c";
    case Outcome::Fail: return "#c80000";
    case Outcome::Running: return "#1e50aa";
    case Outcome::Error:
    case Outcome::Aborted: break;
    }
    return "#b07800";
}

constexpr int64_t kMinuteMs = 60 * 1000;
// A double, so that dividing the millisecond span by it keeps the fraction of an hour.
constexpr double kHourMs = 3600.0 * 1000;

}  // namespace

// The counts and the yield are taken from the summary as they are; only the rate is worked out
// from the runs. Runs still going or without an end time are left out. With 30 finished runs from
// 08:00 to 08:45 the span is 0.75 h, so perHour is 40. Idle gaps between runs count as time and
// lower the rate.
TodayFigures TodayFrom(const DaySummary& day, const std::vector<RunRow>& runs) {
    TodayFigures f;
    f.tested = day.runs;
    f.passed = day.passed;
    f.failed = day.failed;
    f.firstPassYield = day.firstPassYield;
    int64_t first = 0, last = 0;
    int finished = 0;
    for (const RunRow& r : runs) {
        if (r.outcome == Outcome::Running || r.endTimeMillis == 0) continue;
        ++finished;
        // Zero means no start seen yet; a plain minimum would stay at zero for good.
        first = first == 0 ? r.startTimeMillis : std::min(first, r.startTimeMillis);
        last = std::max(last, r.endTimeMillis);
    }
    // Less than a minute of runs says nothing about a rate yet.
    if (finished > 0 && last - first >= kMinuteMs) f.perHour = finished / ((last - first) / kHourMs);
    return f;
}

QString TodayText(const TodayFigures& f) {
    // Each arg call fills the lowest-numbered marker left, so a translation may reorder the five
    // markers but must keep them all, or later values land in the wrong place. A yield of 0.965
    // shows as 96.5%.
    return Text("Today_Figures", "今日  测试 %1  通过 %2  失败 %3  直通率 %4%  每小时 %5台")
        .arg(f.tested)
        .arg(f.passed)
        .arg(f.failed)
        .arg(f.firstPassYield * 100, 0, 'f', 1)
        // No rate yet (under a minute of runs) is shown as a dash, not as a line standing still.
        .arg(f.perHour > 0 ? QString::number(f.perHour, 'f', 0) : QStringLiteral("–"));
}

// The closing calls give the login, pool and figures labels a defined start: logged out, pool
// unknown, zero figures. SetStore only keeps the pointer, so Refresh must follow it before figures
// appear.
CTodayStrip::CTodayStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("todayStrip");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(245, 245, 245));
    setPalette(pal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    figures_ = new QLabel(this);
    figures_->setObjectName("todayFigures");
    recent_ = new QLabel(this);
    recent_->setObjectName("todayRecent");
    recent_->setTextFormat(Qt::RichText);
    login_ = new QLabel(this);
    login_->setObjectName("todayLogin");
    pool_ = new QLabel(this);
    pool_->setObjectName("todayPool");
    printer_ = new QLabel(this);
    printer_->setObjectName("todayPrinter");
    lineStore_ = new QLabel(this);
    lineStore_->setObjectName("todayLineStore");
    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    for (QLabel* l : {figures_, recent_, login_, pool_, printer_, lineStore_}) l->setFont(f);
    row->addWidget(figures_);
    row->addWidget(recent_, 1);
    row->addWidget(pool_);
    row->addWidget(printer_);
    row->addWidget(lineStore_);
    row->addWidget(login_);
    SetLoggedIn(false);
    SetPool(-1, 0);
    Refresh();
}

void CTodayStrip::Refresh() {
    if (!store_ || !store_->Usable()) {
        figures_->setText(TodayText(TodayFigures{}));
        recent_->clear();
        return;
    }
    // Taken once, so the list and the summary describe the same day even when midnight passes
    // between the two queries.
    const std::string day = LocalDay(QDateTime::currentMSecsSinceEpoch());
    RunFilter filter;
    filter.day = day;
    const std::vector<RunRow> today = store_->List(filter);
    figures_->setText(TodayText(TodayFrom(store_->Summary(day), today)));

    // The last cameras of any day, newest first: the one just released stays in sight.
    RunFilter last;
    last.limit = kRecentCameras;
    std::vector<RunRow> recent = store_->List(last);
    std::reverse(recent.begin(), recent.end());
    QStringList items;
    // The label renders rich text, so serial and word are escaped before they enter the markup.
    // The three-value arg replaces in one pass, which keeps a serial containing "%3" from being
    // filled with the verdict.
    for (const RunRow& r : recent)
        items << QStringLiteral("<span style=\"color:%1\">%2 %3</span>")
                     .arg(QString::fromLatin1(VerdictColour(r.outcome)), QString::fromStdString(r.serial).toHtmlEscaped(),
                          VerdictWord(r.outcome).toHtmlEscaped());
    recent_->setText(items.join(QStringLiteral(" &nbsp;")));
}

void CTodayStrip::SetLoggedIn(bool loggedIn) {
    // The light is a coloured disc and a word, never the colour alone.
    login_->setText(QStringLiteral("%1 %2").arg(loggedIn ? QStringLiteral("●") : QStringLiteral("○"),
                                                 loggedIn ? Text("Today_ServerLoggedIn", "服务器已登录")
                                                          : Text("Today_ServerNotLoggedIn", "服务器未登录")));
    login_->setStyleSheet(loggedIn ? "color: #00963c;" : "color: #c80000;");
}

// A negative count means unknown and empties the label without a warning. The mark itself is still
// enough: with lowMark 10, 9 warns and 10 does not.
void CTodayStrip::SetPool(int remaining, int lowMark) {
    poolWarning_ = remaining >= 0 && remaining < lowMark;
    if (remaining < 0) {
        pool_->clear();
        return;
    }
    pool_->setText(poolWarning_ ? Text("Today_PoolLow", "云ID不足：剩余%1个").arg(remaining)
                                : Text("Today_PoolLeft", "云ID剩余%1个").arg(remaining));
    pool_->setStyleSheet(poolWarning_ ? "color: white; background: #c80000;" : "color: black;");
}

// The first table row matching the state gives text and style; a state without a row empties the
// light. Two of the texts have no place for the queue name, and calling arg on them would only log
// a Qt warning, hence the check for "%1".
void CTodayStrip::SetPrinter(LabelError state, const QString& queue) {
    struct Light {
        LabelError state;
        const char* key;
        const char* chinese;
        const char* style;
    };
    static constexpr Light kLights[] = {
        {LabelError::kNone, "Today_PrinterReady", "打印机就绪：%1", "color: #00963c;"},
        {LabelError::kPrinterStopped, "Today_PrinterPaused", "打印机已暂停：%1", "color: black; background: #f0aa00;"},
        {LabelError::kNotAccepting, "Today_PrinterRejecting", "打印机不接受任务：%1", "color: black; background: #f0aa00;"},
        {LabelError::kNoPrinter, "Today_PrinterNotFound", "未找到打印机", "color: white; background: #c80000;"},
        {LabelError::kPrintServiceDown, "Today_PrintServiceDown", "打印服务未运行", "color: white; background: #c80000;"},
    };
    for (const Light& l : kLights) {
        if (l.state != state) continue;
        const QString text = Text(l.key, l.chinese);
        printer_->setText((state == LabelError::kNone ? QStringLiteral("● ") : QStringLiteral("○ ")) +
                          (text.contains(QLatin1String("%1")) ? text.arg(queue) : text));
        printer_->setStyleSheet(QString::fromLatin1(l.style));
        return;
    }
    printer_->clear();
}

// The timer is made and connected once, so setting another shipper later doesn't double the ticks.
// The pointer is not owned and is read on every tick: pass null before the shipper is destroyed.
// The closing refresh updates the light at once instead of after the first interval.
void CTodayStrip::SetLineShipper(const LineShipper* shipper) {
    shipper_ = shipper;
    if (!lineStoreTick_) {
        lineStoreTick_ = new QTimer(this);
        lineStoreTick_->setInterval(kLineStoreRefreshMs);
        connect(lineStoreTick_, &QTimer::timeout, this, &CTodayStrip::RefreshLineStore);
    }
    if (shipper_)
        lineStoreTick_->start();
    else
        lineStoreTick_->stop();
    RefreshLineStore();
}

void CTodayStrip::RefreshLineStore() {
    if (shipper_)
        SetLineStore(shipper_->Status());
    else
        lineStore_->clear();
}

// Failing takes precedence over waiting runs, and a queue without a failure stays green. The tool
// tip is set in every state, so an old reason goes away once lastError is empty; lineStoreReason
// reads it from there.
void CTodayStrip::SetLineStore(const ShipperStatus& status) {
    const QString waiting = QString::number(std::max<int64_t>(status.queued, 0));
    const QString reason = QString::fromStdString(status.lastError);
    lineStore_->setToolTip(reason);
    if (status.failing) {
        // The reason's start on the strip; all of it in the tool tip.
        const QString shown = lineStore_->fontMetrics().elidedText(reason, Qt::ElideRight, kReasonWidthPx);
        lineStore_->setText(QStringLiteral("○ ") +
                            Text("Today_LineStoreFailing", "产线数据库故障（%1条待传）：%2").arg(waiting, shown));
        lineStore_->setStyleSheet("color: white; background: #c80000;");
    } else if (status.queued > 0) {
        lineStore_->setText(QStringLiteral("● ") + Text("Today_LineStoreWaiting", "产线数据库：%1条待传").arg(waiting));
        lineStore_->setStyleSheet("color: #00963c;");
    } else {
        lineStore_->setText(QStringLiteral("● ") + Text("Today_LineStoreWorking", "产线数据库正常"));
        lineStore_->setStyleSheet("color: #00963c;");
    }
}

QString CTodayStrip::lineStoreText() const { return lineStore_->text(); }
QString CTodayStrip::lineStoreReason() const { return lineStore_->toolTip(); }
QString CTodayStrip::printerText() const { return printer_->text(); }
QString CTodayStrip::figuresText() const { return figures_->text(); }
// Returns the label's HTML with its spans and escapes, not the plain words.
QString CTodayStrip::recentText() const { return recent_->text(); }
QString CTodayStrip::loginText() const { return login_->text(); }
QString CTodayStrip::poolText() const { return pool_->text(); }

}  // namespace velmora
