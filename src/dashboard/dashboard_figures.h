#pragma once
// The dashboard's figures, computed from a source's rows: the day's (or range's) summary with
// the same yields and Pareto as `velmora results summary`, the throughput against the limit
// the specified waits allow, and the distribution of a measurement with its capability (Cpk).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/dashboard_source.h"
#include "results/results_summary.h"

namespace velmora {

// The summary of the runs (SummarizeDay over them), labelled `label` ("2025-03-05" or
// "2025-03-01..2025-03-05").
DaySummary SummarizeRuns(const std::string& label, const std::vector<DashboardRun>& runs);

// The runs of each station (by station id, in byte order), for the line's rows by station.
std::map<std::string, std::vector<DashboardRun>> RunsByStation(const std::vector<DashboardRun>& runs);

// One row of the Pareto of first failures: the summary's row of a phase, with the failures of
// that phase split by the measurement that failed first.
struct ParetoRow {
    FailureShare phase;
    struct ByMeasurement {
        std::string measurement;  // empty: a check without a measured value
        int runs = 0;
    };
    std::vector<ByMeasurement> measurements;  // most frequent first; ties by name
};
std::vector<ParetoRow> FirstFailurePareto(const DaySummary& summary, const std::vector<DashboardRun>& runs);

// Cameras per hour, as the line summary reckons them: finished runs over their cycle times,
// and over the part of those times the specified waits account for (the limit of the line).
struct Throughput {
    struct Hour {
        int64_t startMillis = 0;  // the local hour's start
        int cameras = 0;          // runs that ended in that hour
        double limitPerHour = 0;  // what the waits of those runs allow; 0 when they have none
    };
    int cameras = 0;
    int64_t cycleMs = 0;  // summed over the runs
    int64_t waitsMs = 0;
    double perHour = 0;       // 3600 s * cameras / cycle
    double limitPerHour = 0;  // 3600 s * cameras / waits
    std::vector<Hour> hours;  // in time order, only hours with runs
};
Throughput ThroughputOf(const std::vector<DashboardRun>& runs);

// A measurement's values: count, mean, sample standard deviation, range, the limits of the
// latest value, the process capability against them, and a histogram.
struct Distribution {
    std::string units;
    int count = 0;
    double mean = 0;
    double stddev = 0;  // sample (n - 1); 0 for fewer than two values
    double min = 0;
    double max = 0;
    std::optional<double> low;
    std::optional<double> high;
    // min(high - mean, mean - low) / 3 sigma, with only the limits there are; none without a
    // limit or without spread.
    std::optional<double> cpk;
    double binStart = 0;
    double binWidth = 0;
    std::vector<int> bins;
};
Distribution Distribute(const std::vector<MeasurementSample>& samples, int binCount = 20);

}  // namespace velmora
