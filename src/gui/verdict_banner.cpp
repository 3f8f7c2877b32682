#include "gui/verdict_banner.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <optional>

#include "app/language.h"
#include "results/label_reason.h"
#include "results/run_record.h"
#include "run/label_reasons.h"
#include "run/run_state.h"

namespace velmora {
namespace {

QString Text(const char* key, const char* chinese) { return QString::fromStdString(GetText(key, chinese)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The phases an operator sees named while the run is in them, by their record ids.
struct PhaseName {
    const char* id;
    const char* key;
    const char* chinese;
};
constexpr PhaseName kPhaseNames[] = {
    {"login", "Phase_login", "登录设备"},
    {"video", "Phase_video", "等待视频"},
    {"cloud_id", "Phase_cloud_id", "等待云ID"},
    {"factory_settings", "Phase_factory_settings", "出厂配置"},
    {"status_checks", "Phase_status_checks", "状态检查"},
    {"sd", "Phase_sd", "SD卡检查"},
    {"wifi", "Phase_wifi", "WIFI检查"},
    {"mobile", "Phase_mobile", "4G检查"},
    {"custom_config", "Phase_custom_config", "上传配置文件"},
    {"items", "Phase_items", "自动测试项目"},
    {"report", "Phase_report", "上报服务器"},
    {"label", "Phase_label", "打印标签"},
    {"firmware", "Phase_firmware", "固件检查"},
};

QString PhaseText(const std::string& id) {
    for (const PhaseName& p : kPhaseNames)
        if (id == p.id) return Text(p.key, p.chinese);
    return Q(id);
}

const PhaseRecord* OpenPhase(const RunRecord& record, const char* id) {
    for (const PhaseRecord& p : record.phases)
        if (p.name == id && p.endTimeMillis == 0) return &p;
    return nullptr;
}

// The walked phase open now: the latest phase without an end that is not a check beside the walk.
const PhaseRecord* OpenWalkedPhase(const RunRecord& record) {
    for (auto it = record.phases.rbegin(); it != record.phases.rend(); ++it) {
        const std::string& n = it->name;
        if (it->endTimeMillis != 0 || n == "video" || n == "sd" || n == "wifi" || n == "mobile") continue;
        return &*it;
    }
    return nullptr;
}

// Why no label was printed, in the operator's language: the words of the record's reason code.
// A record without a code the window knows (a print that failed, kept before records had the
// code) says it with the label's fail line, else with the message as recorded.
QString LabelWhyText(const RunRecord& record) {
    if (const std::optional<LabelReason> reason = LabelReasonFromName(record.label.reason))
        return Q(LabelReasonText(*reason));
    if (record.label.state == "failed")
        for (const auto* failures : {&record.countedFailures, &record.uncountedFailures})
            for (const FailureRef& f : *failures)
                if (f.phase == "label") return Q(f.text);
    return Q(record.label.message);
}

QString LabelLine(const RunRecord& record) {
    const bool printed = record.label.reason.empty() ? record.label.state == "printed"
                                                     : record.label.reason == LabelReasonName(LabelReason::Printed);
    if (printed) return Text("Verdict_LabelPrinted", "标签已打印");
    const QString reason = LabelWhyText(record);
    if (reason.isEmpty()) return Text("Verdict_LabelNotPrinted", "未打印标签");
    return Text("Verdict_LabelNotPrintedBecause", "未打印标签：%1").arg(reason);
}

// The video wait fails on its 14th one-second tick.
constexpr int kVideoWaitSeconds = 14;

// What a timed wait waits for, named beside the phase it happens in.
QString WaitText(TimedWaitFor what) {
    switch (what) {
    case TimedWaitFor::CloudId: return PhaseText("cloud_id");
    case TimedWaitFor::Printer: return Text("Verdict_WaitPrinter", "等待打印机");
    case TimedWaitFor::Nothing: break;
    }
    return {};
}

// Whole seconds from `now` to `deadline`, rounded up: the last second shows 1, never 0 early.
int SecondsLeft(int64_t deadline, int64_t now) {
    return deadline <= now ? 0 : static_cast<int>((deadline - now + 999) / 1000);
}

}  // namespace

RunningWait CurrentWait(const RunRecord& record, const RunState& state, int64_t now) {
    RunningWait wait;
    if (OpenPhase(record, "video") && !state.videoReceived) {
        wait.phase = PhaseText("video");
        wait.seconds = std::max(0, kVideoWaitSeconds - state.videoWaitTicks);
        return wait;
    }
    const PhaseRecord* walked = OpenWalkedPhase(record);
    if (!walked) return wait;
    wait.phase = PhaseText(walked->name);
    const TimedWait& timed = state.timedWait;
    if (timed.what == TimedWaitFor::Nothing) return wait;
    // The cloud-ID phase is itself the wait for the ID; a wait inside another phase (the report's
    // or the label's cloud-ID wait, the printer) is named beside that phase.
    if (walked->name != "cloud_id" || timed.what != TimedWaitFor::CloudId)
        wait.phase = Text("Verdict_PhaseWait", "%1：%2").arg(wait.phase, WaitText(timed.what));
    wait.seconds = SecondsLeft(timed.deadline, now);
    return wait;
}

BannerContent BannerFor(const RunRecord& record, const RunState& state, int64_t now) {
    BannerContent c;
    if (record.recordId.empty()) return c;
    c.serial = Q(record.serial);
    switch (record.outcome) {
    case Outcome::Running: {
        c.state = BannerState::Running;
        c.headline = Text("Verdict_Running", "测试中");
        const RunningWait wait = CurrentWait(record, state, now);
        c.detail = wait.phase;
        if (wait.seconds >= 0)
            c.detail += QStringLiteral("  ") + Text("Verdict_SecondsLeft", "剩余%1秒").arg(wait.seconds);
        return c;
    }
    case Outcome::Pass:
    case Outcome::Skip:
        c.state = BannerState::Pass;
        c.headline = Text("Verdict_Pass", "通过");
        break;
    case Outcome::Fail:
        c.state = BannerState::Fail;
        c.headline = Text("Verdict_Fail", "不通过");
        break;
    case Outcome::Error:
    case Outcome::Aborted:
        c.state = BannerState::Error;
        c.headline = Text("Verdict_Error", "错误");
        break;
    }
    if (record.firstFailure && c.state == BannerState::Pass) {
        // A check that failed without counting against the camera (no SD card mounted, a weak
        // signal): the camera passes, and the operator still reads what was found.
        c.detail = Text("Verdict_Note", "注意：%1").arg(Q(record.firstFailure->text));
    } else if (record.firstFailure) {
        c.detail = Q(record.firstFailure->text);
    } else if (record.outcome == Outcome::Aborted) {
        c.detail = Text("Verdict_Stopped", "测试被停止");
    } else if (record.outcome == Outcome::Error) {
        c.detail = Text("Verdict_DeviceLost", "测试未完成，设备已断开");
    }
    c.label = LabelLine(record);
    return c;
}

// ------------------------------------------------------------------ the widget

namespace {

struct BannerColours {
    QColor background;
    QColor text;
};

BannerColours ColoursFor(BannerState s) {
    switch (s) {
    case BannerState::Pass: return {QColor(0, 150, 60), Qt::white};
    case BannerState::Fail: return {QColor(200, 0, 0), Qt::white};
    case BannerState::Error: return {QColor(240, 170, 0), Qt::black};
    case BannerState::Running: return {QColor(30, 80, 170), Qt::white};
    case BannerState::Idle: break;
    }
    return {QColor(230, 230, 230), Qt::black};
}

// The symbol of each state, drawn (not a font glyph) so it shows on every station: a tick, a
// cross, a warning triangle, an hourglass.
void DrawSymbol(QPainter& p, BannerState s, const QRectF& r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, r.width() / 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (s) {
    case BannerState::Pass: {
        QPainterPath tick;
        tick.moveTo(x + w * 0.15, y + h * 0.55);
        tick.lineTo(x + w * 0.40, y + h * 0.80);
        tick.lineTo(x + w * 0.85, y + h * 0.22);
        p.drawPath(tick);
        break;
    }
    case BannerState::Fail:
        p.drawLine(QPointF(x + w * 0.2, y + h * 0.2), QPointF(x + w * 0.8, y + h * 0.8));
        p.drawLine(QPointF(x + w * 0.8, y + h * 0.2), QPointF(x + w * 0.2, y + h * 0.8));
        break;
    case BannerState::Error: {
        QPainterPath triangle;
        triangle.moveTo(x + w * 0.5, y + h * 0.1);
        triangle.lineTo(x + w * 0.92, y + h * 0.88);
        triangle.lineTo(x + w * 0.08, y + h * 0.88);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(x + w * 0.5, y + h * 0.38), QPointF(x + w * 0.5, y + h * 0.6));
        p.drawPoint(QPointF(x + w * 0.5, y + h * 0.75));
        break;
    }
    case BannerState::Running: {
        QPainterPath glass;
        glass.moveTo(x + w * 0.25, y + h * 0.15);
        glass.lineTo(x + w * 0.75, y + h * 0.15);
        glass.lineTo(x + w * 0.25, y + h * 0.85);
        glass.lineTo(x + w * 0.75, y + h * 0.85);
        glass.closeSubpath();
        p.drawPath(glass);
        break;
    }
    case BannerState::Idle: break;
    }
    p.restore();
}

}  // namespace

CVerdictBanner::CVerdictBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("verdictBanner");
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void CVerdictBanner::SetScale(double scale) {
    scale_ = scale > 0 ? scale : 1.0;
    update();
}

void CVerdictBanner::Show(const BannerContent& content) {
    content_ = content;
    setVisible(content.state != BannerState::Idle);
    update();
}

QFont CVerdictBanner::headlineFont() const {
    QFont f(QStringLiteral("微软雅黑"));
    f.setPixelSize(int(kHeadlinePixels * scale_));
    f.setWeight(QFont::Black);
    return f;
}

QFont CVerdictBanner::detailFont() const {
    QFont f(QStringLiteral("微软雅黑"));
    f.setPixelSize(int(22 * scale_));
    f.setWeight(QFont::DemiBold);
    return f;
}

void CVerdictBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const BannerColours c = ColoursFor(content_.state);
    p.fillRect(rect(), c.background);
    const int pad = int(10 * scale_);
    const int symbol = height() - 2 * pad;
    DrawSymbol(p, content_.state, QRectF(pad, pad, symbol, symbol), c.text);

    // Headline and serial on the left, the check and the label beside them; each text elided at
    // its own rectangle rather than drawn over the next.
    p.setPen(c.text);
    const QFont big = headlineFont();
    p.setFont(big);
    const int left = pad * 2 + symbol;
    const int headWidth = QFontMetrics(big).horizontalAdvance(content_.headline) + pad;
    const QRect head(left, pad, headWidth, height() - 2 * pad);
    p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, content_.headline);

    const QFont small = detailFont();
    p.setFont(small);
    const QFontMetrics fm(small);
    const int textLeft = head.right() + pad * 2;
    const int textWidth = std::max(0, width() - textLeft - pad);
    const QStringList rows = {content_.serial, content_.detail, content_.label};
    const int rowHeight = (height() - 2 * pad) / 3;
    for (int i = 0; i < rows.size(); ++i) {
        const QRect r(textLeft, pad + i * rowHeight, textWidth, rowHeight);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(rows[i], Qt::ElideRight, textWidth));
    }
}

}  // namespace velmora
