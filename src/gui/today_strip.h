#pragma once
// CTodayStrip: today at a glance, along the bottom of the video area: how many cameras were
// tested today, passed and failed, the first-pass yield and the cameras per hour, the verdicts
// of the last few cameras, a light for the factory-server login and a warning when the
// cloud-ID pool runs low, a light for the label printer's queue (ready, paused, not found) and,
// with a line store, one for its sender (runs waiting, or failing and why). The figures come
// from the results store, so they survive a stop and a restart of the program.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "label/label_output.h"
#include "results/line/line_shipper.h"
#include "results/results_store.h"

class QLabel;
class QTimer;

namespace velmora {

struct TodayFigures {
    int tested = 0;
    int passed = 0;
    int failed = 0;
    double firstPassYield = 0;  // 0..1
    double perHour = 0;         // finished runs over the hours from the first start to the last end
};

// `runs`: today's runs as the store lists them (any order).
TodayFigures TodayFrom(const DaySummary& day, const std::vector<RunRow>& runs);

// The strip's first line, in the operator's language.
QString TodayText(const TodayFigures& f);

class CTodayStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecentCameras = 8;
    static constexpr int kLineStoreRefreshMs = 2000;  // how often the line store's light is read
    static constexpr int kReasonWidthPx = 420;        // the part of a failure's reason on the strip

    explicit CTodayStrip(QWidget* parent = nullptr);
    // Where the runs are kept; null: the strip shows no figures.
    void SetStore(ResultsStore* store) { store_ = store; }
    // Reads today's figures and the last cameras again (after every finished run).
    void Refresh();
    void SetLoggedIn(bool loggedIn);
    // The pool's remaining count; below `lowMark` the strip warns.
    void SetPool(int remaining, int lowMark);
    // The label queue as CUPS has it (CheckLabelQueue): kNone ready, kPrinterStopped paused,
    // kNotAccepting refusing jobs, kNoPrinter not found, kPrintServiceDown no print service.
    void SetPrinter(LabelError state, const QString& queue);
    // The sender to the line store, whose light the strip keeps current (null: no light). Its
    // status is read on this thread: every few seconds and when RefreshLineStore is called
    // (posted from the sender's own thread when shipping fails or works again).
    void SetLineShipper(const LineShipper* shipper);
    void RefreshLineStore();
    // The light for this status of the sender.
    void SetLineStore(const ShipperStatus& status);

    QString figuresText() const;
    QString recentText() const;
    QString loginText() const;
    QString poolText() const;
    QString printerText() const;
    QString lineStoreText() const;
    QString lineStoreReason() const;  // the whole reason of a failure (the light shows its start)
    bool poolWarning() const { return poolWarning_; }

private:
    ResultsStore* store_ = nullptr;
    QLabel* figures_;
    QLabel* recent_;
    QLabel* login_;
    QLabel* pool_;
    QLabel* printer_;
    QLabel* lineStore_;
    const LineShipper* shipper_ = nullptr;
    QTimer* lineStoreTick_ = nullptr;
    bool poolWarning_ = false;
};

}  // namespace velmora
