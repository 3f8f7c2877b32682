#pragma once
// A small day of a line, written through the results store, whose figures are worked out by
// hand in the tests:
//   S1  FAIL wifi (link quality 41.5), then PASS (71.5)      a retest that passed
//   S2  FAIL wifi (45)
//   S3  FAIL sd (SD capacity), then FAIL sd again, station line-2 the first time
//   S4  PASS (66)
//   S5  ABORTED without a failed check
// 7 runs, 5 units, 2 passed, 5 failed; first-pass yield 1/5 (S4), last-pass yield 2/5 (S1, S4);
// 2 retests; first failures: sd 2, wifi 2, (aborted) 1.
#include <string>
#include <vector>

#include "results/results_store.h"
#include "sample_record.h"

namespace velmora::testing {

// 2025-03-05 12:00 UTC: the same local day in every time zone a line is in within 11 hours.
constexpr int64_t kLineStart = 1741176000000;

inline void SetWifi(RunRecord& r, double quality) {
    for (PhaseRecord& p : r.phases)
        for (Measurement& m : p.measurements)
            if (m.name == "wifi.link_quality") {
                m.value = RecordValue::Number(quality);
                m.outcome = quality > 50 ? Outcome::Pass : Outcome::Fail;
                p.outcome = m.outcome;
            }
}

inline RunRecord Passed(RunRecord r, double quality) {
    r.outcome = Outcome::Pass;
    r.firstFailure.reset();
    r.countedFailures.clear();
    SetWifi(r, quality);
    return r;
}

inline RunRecord SdFailed(RunRecord r) {
    SetWifi(r, 60);
    r.firstFailure = FailureRef{"sd", "sd1.total_mb", "SD卡1容量 0 / 0 (MB)"};
    r.countedFailures = {*r.firstFailure};
    return r;
}

inline std::vector<RunRecord> LineDay() {
    auto at = [](int n) { return kLineStart + n * 60000; };
    auto id = [](int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); };
    RunRecord s1 = SmallRecord(id(1), "S1", at(0));
    RunRecord s1again = Passed(SmallRecord(id(2), "S1", at(1)), 71.5);
    RunRecord s2 = SmallRecord(id(3), "S2", at(2));
    SetWifi(s2, 45);
    RunRecord s3 = SdFailed(SmallRecord(id(4), "S3", at(3)));
    s3.stationId = "line-2";
    RunRecord s3again = SdFailed(SmallRecord(id(5), "S3", at(4)));
    RunRecord s4 = Passed(SmallRecord(id(6), "S4", at(5)), 66);
    RunRecord s5 = SmallRecord(id(7), "S5", at(6));
    s5.outcome = Outcome::Aborted;
    s5.firstFailure.reset();
    s5.countedFailures.clear();
    return {s1, s1again, s2, s3, s3again, s4, s5};
}

// The same day over three stations (line-1: S1 twice, S2, S3's retest; line-2: S3 first;
// line-3: S4, S5), a run still going at line-3 (S6), and two runs of the day before at line-2
// (P9, P10) with many measurements. Record ids 1 to 10.
inline std::vector<RunRecord> LineOfThreeStations() {
    constexpr int64_t kDayMs = 24 * 3600 * 1000;
    auto id = [](int n) { return "00000000-0000-4000-8000-" + std::string(n < 10 ? "00000000000" : "0000000000") + std::to_string(n); };
    std::vector<RunRecord> runs = LineDay();
    runs[5].stationId = "line-3";
    runs[6].stationId = "line-3";
    RunRecord going = SmallRecord(id(8), "S6", kLineStart + 20 * 60000);
    going.stationId = "line-3";
    going.outcome = Outcome::Running;
    going.endTimeMillis = 0;
    going.phases.resize(1);
    going.firstFailure.reset();
    going.countedFailures.clear();
    runs.push_back(going);
    for (int i = 9; i <= 10; ++i) {
        RunRecord before = TypicalRecord(id(i), "P" + std::to_string(i), kLineStart - kDayMs + i * 60000, 6, 12, 8);
        before.stationId = "line-2";
        runs.push_back(before);
    }
    return runs;
}

inline bool WriteLineDay(const std::string& path) {
    ResultsStore store(path);
    for (const RunRecord& r : LineDay())
        if (!store.Write(r)) return false;
    return true;
}

}  // namespace velmora::testing
