/*
 * Turns one day's runs into yields, retests and a ranked failure table in a single pass over a
 * sorted copy. Sorting puts the runs of a unit side by side, so looking at the neighbours is
 * enough to tell its first and last run. FailureKey gives a failed run its key in the table, and
 * Pareto ranks the counts once the pass is over.
 */
#include "results/results_summary.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace velmora {
namespace {

std::string FailureKey(const SummaryRun& run) {
    if (!run.firstFailurePhase.empty()) return run.firstFailurePhase;
    std::string name = OutcomeName(run.outcome);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return "(" + name + ")";
}

// The map hands over its phases in name order and the stable sort keeps that order among equal
// counts. `failed` must be the sum of the counts: with a:1, b:3 and 4 failed, b comes first with
// share 0.75 and cumulative 0.75, then a with 0.25 and 1.0. An empty map never reaches the
// division.
std::vector<FailureShare> Pareto(const std::map<std::string, int>& counts, int failed) {
    std::vector<FailureShare> rows;
    for (const auto& [phase, n] : counts) rows.push_back({phase, n, 0, 0});
    std::stable_sort(rows.begin(), rows.end(), [](const FailureShare& a, const FailureShare& b) { return a.runs > b.runs; });
    int so_far = 0;
    for (FailureShare& row : rows) {
        so_far += row.runs;
        row.share = static_cast<double>(row.runs) / failed;
        row.cumulative = static_cast<double>(so_far) / failed;
    }
    return rows;
}

}  // namespace

DaySummary SummarizeDay(const std::string& day, std::vector<SummaryRun> runs) {
    DaySummary s;
    s.day = day;
    std::erase_if(runs, [&s](const SummaryRun& r) {
        if (r.outcome != Outcome::Running) return false;
        ++s.running;
        return true;
    });
    // By unit, then in the order the runs started: a unit's first and last runs are its ends.
    std::stable_sort(runs.begin(), runs.end(), [](const SummaryRun& a, const SummaryRun& b) {
        return a.serial != b.serial ? a.serial < b.serial : a.startTimeMillis < b.startTimeMillis;
    });
    std::map<std::string, int> failures;
    int first_passed = 0, last_passed = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const SummaryRun& r = runs[i];
        const bool passed = r.outcome == Outcome::Pass;
        ++s.runs;
        if (passed) {
            ++s.passed;
        } else {
            ++s.failed;
            ++failures[FailureKey(r)];
        }
        const bool first_of_unit = i == 0 || runs[i - 1].serial != r.serial;
        const bool last_of_unit = i + 1 == runs.size() || runs[i + 1].serial != r.serial;
        if (first_of_unit) {
            ++s.units;
            if (passed) ++first_passed;
        }
        if (last_of_unit && passed) ++last_passed;
    }
    if (s.units > 0) {
        s.firstPassYield = static_cast<double>(first_passed) / s.units;
        s.lastPassYield = static_cast<double>(last_passed) / s.units;
    }
    s.retests = s.runs - s.units;
    s.failures = Pareto(failures, s.failed);
    return s;
}

}  // namespace velmora
