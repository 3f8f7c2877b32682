#pragma once
// CTodayStrip: today at a glance, along the bottom of the video area: how many cameras were
// tested today, passed and failed, the first-pass yield and the cameras per hour, the verdicts
// of the last few cameras, a light for the factory-server login and a warning when the
// cloud-ID pool runs low, and a light for the label printer's queue (ready, paused, not found). The figures come from the results store, so they survive a stop
// and a restart of the program.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "label/label_output.h"
#include "results/results_store.h"

class QLabel;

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

    QString figuresText() const;
    QString recentText() const;
    QString loginText() const;
    QString poolText() const;
    QString printerText() const;
    bool poolWarning() const { return poolWarning_; }

private:
    ResultsStore* store_ = nullptr;
    QLabel* figures_;
    QLabel* recent_;
    QLabel* login_;
    QLabel* pool_;
    QLabel* printer_;
    bool poolWarning_ = false;
};

}  // namespace velmora
