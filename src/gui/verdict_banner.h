#pragma once
// CVerdictBanner: the one big line an operator reads from across the line: PASS, FAIL or ERROR
// with the camera's serial number, the first failed check and whether a label was printed;
// RUNNING with the phase and the seconds left of the wait the run is in. What it says comes
// from the run record (and, while a run goes, the run state), never from the information lines.
// Each state has its colour, its drawn symbol and its word, so it reads without telling red
// from green.
#include <QString>
#include <QWidget>

#include <cstdint>

namespace velmora {

struct RunRecord;
struct RunState;

enum class BannerState { Idle, Running, Pass, Fail, Error };

struct BannerContent {
    BannerState state = BannerState::Idle;
    QString headline;  // "PASS", "FAIL", "ERROR", "RUNNING" in the operator's language
    QString serial;
    QString detail;    // the first failed check, or the phase and its countdown
    QString label;     // "标签已打印" or "未打印标签" with the reason; empty while running
};

// What the banner says about `record` (the current run's or the last finished one). A record
// without an id (no camera has started yet) is Idle. A record still running takes the phase
// and the countdown from `state`, counted at `now` on the station's clock (Scheduler::now).
BannerContent BannerFor(const RunRecord& record, const RunState& state, int64_t now);

// The wait the run is in and the whole seconds left of it at `now`; seconds < 0: no countdown.
// The video wait counts its ticks; a cloud-ID or printer wait its deadline (RunState::timedWait),
// named beside the phase it happens in.
struct RunningWait {
    QString phase;
    int seconds = -1;
};
RunningWait CurrentWait(const RunRecord& record, const RunState& state, int64_t now);

class CVerdictBanner : public QWidget {
    Q_OBJECT
public:
    // The headline's font size in pixels (before the DPI scale): its capitals stand more than
    // 48 pixels high, readable from two metres.
    static constexpr int kHeadlinePixels = 72;
    static constexpr int kHeight = 132;  // the banner's height (before the DPI scale)

    explicit CVerdictBanner(QWidget* parent = nullptr);
    void SetScale(double scale);
    void Show(const BannerContent& content);
    const BannerContent& content() const { return content_; }
    // The fonts the banner draws with (its tests measure them).
    QFont headlineFont() const;
    QFont detailFont() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BannerContent content_;
    double scale_ = 1.0;
};

}  // namespace velmora
