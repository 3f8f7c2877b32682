// The day's figures from a hand-made table of runs: yields, retests and the Pareto table.
#include <gtest/gtest.h>

#include "results/results_summary.h"

namespace velmora {
namespace {

constexpr Outcome P = Outcome::Pass;
constexpr Outcome F = Outcome::Fail;

// Flattens the failure rows into one string so that a single comparison checks names, counts,
// percentages and order together. Each row ends in a space, which the expected texts must also
// have. Shares are fractions, rounded here to whole percents.
std::string Pareto(const DaySummary& s) {
    std::string text;
    char row[96];
    for (const FailureShare& f : s.failures) {
        std::snprintf(row, sizeof row, "%s:%d:%.0f%%:%.0f%% ", f.phase.c_str(), f.runs, f.share * 100, f.cumulative * 100);
        text += row;
    }
    return text;
}

// In the Pareto case 7 of 8 runs failed, so wifi is 3/7 = 43% and sd 2/7 = 29%, but their
// cumulative share is 5/7 = 71%, not 43 + 29: rounding comes after the adding. The aborted run has
// no phase and gets the row "(aborted)", which sorts before "login" in the tie.
TEST(DaySummaryFigures, FollowTheRunsOfEachUnitInStartOrder) {
    struct Case {
        const char* what;
        std::vector<SummaryRun> runs;  // deliberately not in start order
        int runs_n, units, passed, failed, retests;
        double fpy, lpy;
        const char* pareto;
    } cases[] = {
        {"no runs", {}, 0, 0, 0, 0, 0, 0, 0, ""},
        {"every unit passes first time",
         {{"A", 1, P, ""}, {"B", 2, P, ""}}, 2, 2, 2, 0, 0, 1.0, 1.0, ""},
        {"a retest that passes: FPY counts the first run, LPY the last",
         {{"A", 20, P, ""}, {"A", 10, F, "wifi"}, {"B", 15, P, ""}}, 3, 2, 2, 1, 1, 0.5, 1.0, "wifi:1:100%:100% "},
        {"a unit that passed, then failed a retest",
         {{"A", 10, P, ""}, {"A", 20, F, "video"}}, 2, 1, 1, 1, 1, 1.0, 0.0, "video:1:100%:100% "},
        {"the Pareto table: most frequent first, ties by name, shares add up",
         {{"A", 1, F, "wifi"}, {"B", 2, F, "wifi"}, {"C", 3, F, "sd"}, {"D", 4, F, "wifi"}, {"E", 5, F, "sd"},
          {"F", 6, F, "login"}, {"G", 7, P, ""}, {"H", 8, Outcome::Aborted, ""}},
         8, 8, 1, 7, 0, 0.125, 0.125, "wifi:3:43%:43% sd:2:29%:71% (aborted):1:14%:86% login:1:14%:100% "},
        {"runs still going are left out",
         {{"A", 1, Outcome::Running, ""}, {"B", 2, F, "wifi"}}, 1, 1, 0, 1, 0, 0.0, 0.0, "wifi:1:100%:100% "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DaySummary s = SummarizeDay("2025-03-05", c.runs);
        EXPECT_EQ(s.day, "2025-03-05");
        EXPECT_EQ(s.runs, c.runs_n);
        EXPECT_EQ(s.units, c.units);
        EXPECT_EQ(s.passed, c.passed);
        EXPECT_EQ(s.failed, c.failed);
        EXPECT_EQ(s.retests, c.retests);
        // With no runs both yields are expected to be 0; a division of zero by zero would give NaN
        // and fail here.
        EXPECT_DOUBLE_EQ(s.firstPassYield, c.fpy);
        EXPECT_DOUBLE_EQ(s.lastPassYield, c.lpy);
        EXPECT_EQ(Pareto(s), c.pareto);
    }
    // Runs still going are missing from `runs` and `units`, but they have a count of their own.
    EXPECT_EQ(SummarizeDay("d", {{"A", 1, Outcome::Running, ""}, {"B", 1, Outcome::Running, ""}}).running, 2);
}

}  // namespace
}  // namespace velmora
