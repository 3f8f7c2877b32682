/*
 * Computes the dashboard's numbers from rows already fetched; nothing here queries a source or
 * keeps state between calls. The summary is delegated to SummarizeDay, and its failure list then
 * drives the Pareto, so the two have to be made from the same runs. Throughput and distribution
 * are each worked out from their rows alone.
 */
#include "dashboard/dashboard_figures.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_map>

namespace velmora {
namespace {

// Cuts a time down to its local hour: 14:37:20 gives 14:00:00. Setting tm_isdst to -1 leaves it to
// mktime to find out whether daylight saving applies.
int64_t LocalHourStart(int64_t millis) {
    const std::time_t t = static_cast<std::time_t>(millis / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

// A run counts towards throughput once it has ended and took some time, whatever its outcome. A
// run of zero length would add a camera but no time and so inflate the rate.
bool Cycled(const DashboardRun& r) {
    return r.outcome != Outcome::Running && r.endTimeMillis > r.startTimeMillis;
}

// 30 cameras in 1,800,000 ms give 60 per hour. No time gives 0 instead of a division by zero.
double PerHour(int cameras, int64_t ms) { return ms > 0 ? 3600e3 * cameras / static_cast<double>(ms) : 0; }

}  // namespace

DaySummary SummarizeRuns(const std::string& label, const std::vector<DashboardRun>& runs) {
    std::vector<SummaryRun> rows;
    rows.reserve(runs.size());
    for (const DashboardRun& r : runs) rows.push_back({r.serial, r.startTimeMillis, r.outcome, r.firstFailurePhase});
    return SummarizeDay(label, std::move(rows));
}

// Copies the runs, keeping their given order within each station.
std::map<std::string, std::vector<DashboardRun>> RunsByStation(const std::vector<DashboardRun>& runs) {
    std::map<std::string, std::vector<DashboardRun>> stations;
    for (const DashboardRun& r : runs) stations[r.stationId].push_back(r);
    return stations;
}

std::vector<ParetoRow> FirstFailurePareto(const DaySummary& summary, const std::vector<DashboardRun>& runs) {
    // The summary names a run without a failed phase by its outcome ("(aborted)"): such runs
    // have no measurement to split by.
    std::map<std::string, std::map<std::string, int>> split;
    // A failure without a measurement is counted under the empty name.
    for (const DashboardRun& r : runs)
        if (r.outcome != Outcome::Pass && r.outcome != Outcome::Running && !r.firstFailurePhase.empty())
            ++split[r.firstFailurePhase][r.firstFailureMeasurement];
    std::vector<ParetoRow> rows;
    for (const FailureShare& share : summary.failures) {
        ParetoRow row{share, {}};
        // For a row named by an outcome the lookup finds nothing and creates an empty entry, so
        // the row gets no measurements.
        for (const auto& [measurement, n] : split[share.phase]) row.measurements.push_back({measurement, n});
        // The map delivers the names sorted and the stable sort keeps that order for ties: a 2, b
        // 5, c 2 becomes b, a, c.
        std::stable_sort(row.measurements.begin(), row.measurements.end(),
                         [](const ParetoRow::ByMeasurement& a, const ParetoRow::ByMeasurement& b) { return a.runs > b.runs; });
        rows.push_back(std::move(row));
    }
    return rows;
}

// Times are summed over the runs, not taken from the clock. Two cameras of 60 s each, 45 s of it
// waits, give 60 per hour and a limit of 80.
Throughput ThroughputOf(const std::vector<DashboardRun>& runs) {
    Throughput t;
    struct Sums {
        int cameras = 0;
        int64_t waitsMs = 0;
    };
    std::map<int64_t, Sums> hours;
    // Every time zone's hours, and its changes, begin on a quarter of a UTC hour: the local
    // hour of one quarter is asked of the C library once, not once a run.
    std::unordered_map<int64_t, int64_t> hour_of_quarter;
    for (const DashboardRun& r : runs) {
        if (!Cycled(r)) continue;
        ++t.cameras;
        t.cycleMs += r.endTimeMillis - r.startTimeMillis;
        t.waitsMs += r.waitsMs;
        const int64_t quarter = r.endTimeMillis / (15 * 60 * 1000);
        // The 0 is a placeholder; `added` is true only for a quarter not met before, and then the
        // real hour replaces it.
        auto [known, added] = hour_of_quarter.try_emplace(quarter, 0);
        if (added) known->second = LocalHourStart(r.endTimeMillis);
        Sums& hour = hours[known->second];
        ++hour.cameras;
        hour.waitsMs += r.waitsMs;
    }
    t.perHour = PerHour(t.cameras, t.cycleMs);
    t.limitPerHour = PerHour(t.cameras, t.waitsMs);
    for (const auto& [start, sums] : hours) t.hours.push_back({start, sums.cameras, PerHour(sums.cameras, sums.waitsMs)});
    return t;
}

// binCount has to be at least 1, as it divides the span and bounds the clamp below.
Distribution Distribute(const std::vector<MeasurementSample>& samples, int binCount) {
    Distribution d;
    if (samples.empty()) return d;
    // Units and limits are taken from the last sample, so samples have to come oldest first for
    // these to be the latest.
    d.units = samples.back().units;
    d.low = samples.back().low;
    d.high = samples.back().high;
    d.count = static_cast<int>(samples.size());
    d.min = d.max = samples.front().value;
    double sum = 0;
    for (const MeasurementSample& s : samples) {
        sum += s.value;
        d.min = std::min(d.min, s.value);
        d.max = std::max(d.max, s.value);
    }
    d.mean = sum / d.count;
    if (d.count > 1) {
        double squares = 0;
        for (const MeasurementSample& s : samples) squares += (s.value - d.mean) * (s.value - d.mean);
        // Values 2, 4 and 6 have mean 4 and squares summing to 8; 8 / 2 gives a deviation of 2.
        d.stddev = std::sqrt(squares / (d.count - 1));
    }
    if (d.stddev > 0 && (d.low || d.high)) {
        // At least one limit exists here, so infinity is always replaced. With mean 4, deviation 2
        // and limits 1 and 10 the nearest is 3 and Cpk 0.5; a mean outside a limit makes it
        // negative.
        double nearest = INFINITY;
        if (d.low) nearest = std::min(nearest, d.mean - *d.low);
        if (d.high) nearest = std::min(nearest, *d.high - d.mean);
        d.cpk = nearest / (3 * d.stddev);
    }
    // The bins span the values and the limits, so the limits can be drawn on the same axis.
    double from = d.min, to = d.max;
    if (d.low) from = std::min(from, *d.low);
    if (d.high) to = std::max(to, *d.high);
    // Equal values without a wider limit would give bins of width 0 and a division by it below; a
    // lone 5 gets the span 4.5 to 5.5.
    if (to <= from) {
        from -= 0.5;
        to += 0.5;
    }
    d.binStart = from;
    d.binWidth = (to - from) / binCount;
    d.bins.assign(static_cast<size_t>(binCount), 0);
    for (const MeasurementSample& s : samples) {
        const int bin = static_cast<int>((s.value - from) / d.binWidth);
        // The top value falls just past the end: over 0 to 10 with 20 bins, 10 gives index 20,
        // which is clamped to 19.
        ++d.bins[static_cast<size_t>(std::clamp(bin, 0, binCount - 1))];
    }
    return d;
}

}  // namespace velmora
