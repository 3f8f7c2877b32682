#pragma once
// The figures of one day of runs: yields, retests and the failures by the phase that failed
// first (a Pareto table). Computed from the runs' few columns, so the store and the tests
// feed it the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "results/run_record.h"

namespace velmora {

// One finished run as the summary sees it.
struct SummaryRun {
    std::string serial;
    int64_t startTimeMillis = 0;
    Outcome outcome = Outcome::Pass;
    std::string firstFailurePhase;  // empty when no check failed
};

struct FailureShare {
    std::string phase;  // the first failed phase, or "(aborted)" / "(error)" for a run without one
    int runs = 0;
    double share = 0;       // of the runs that did not pass
    double cumulative = 0;  // this row's share plus every row above it
};

struct DaySummary {
    std::string day;
    int runs = 0;     // finished runs (a run still RUNNING is not counted)
    int running = 0;  // runs still in progress
    int units = 0;    // distinct serial numbers
    int passed = 0;
    int failed = 0;  // every finished run that did not pass (FAIL, ERROR, ABORTED)
    double firstPassYield = 0;  // units whose first run of the day passed, over units
    double lastPassYield = 0;   // units whose last run of the day passed, over units
    int retests = 0;            // runs - units
    std::vector<FailureShare> failures;  // most frequent first; ties by phase name
};

// `runs` in any order; runs still RUNNING are counted apart and ignored otherwise.
DaySummary SummarizeDay(const std::string& day, std::vector<SummaryRun> runs);

}  // namespace velmora
