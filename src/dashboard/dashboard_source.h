#pragma once
// DashboardSource: what the line dashboard reads, and nothing more. The dashboard's answers are
// computed from these rows (dashboard_figures.h), so every store of run records that can give
// them (the station's SQLite store, the line store in PostgreSQL) shows the same page.
// Every call is read-only; a source may be called from several threads at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/results_store.h"
#include "results/run_record.h"

namespace velmora {

// Which runs a figure is about: the local days [fromDay, toDay] (both "YYYY-MM-DD", both
// included), and optionally one station and one template.
struct DashboardFilter {
    std::string fromDay;
    std::string toDay;
    std::string station;  // empty: every station
    std::string templateName;  // empty: every template
};

// One run as the figures see it: the summary's columns, and what throughput and the Pareto of
// first failures need beside them, and the station for the line's rows by station.
struct DashboardRun {
    std::string stationId;
    std::string serial;
    int64_t startTimeMillis = 0;
    int64_t endTimeMillis = 0;
    Outcome outcome = Outcome::Pass;
    std::string firstFailurePhase;
    std::string firstFailureMeasurement;  // empty when the first failure had no measured value
    int64_t waitsMs = 0;
};

// A page of the run list, newest first.
struct RunsQuery {
    DashboardFilter filter;
    std::string serial;  // the serials that start with this; empty: every serial
    std::optional<Outcome> outcome;
    int page = 1;  // from 1
    int perPage = 50;
};

struct RunsPage {
    std::vector<RunRow> runs;
    bool more = false;  // a later page holds more runs
};

// One numeric value of a measurement, with the limits it was judged by.
struct MeasurementSample {
    double value = 0;
    std::optional<double> low;
    std::optional<double> high;
    std::string units;
};

// What a source answers: the value, or why it could not read it. A search that found nothing
// has neither (Record, LatestRun).
template <class T>
struct SourceAnswer {
    std::optional<T> value;
    std::string error;
    bool failed() const { return !error.empty(); }
};

// The run's cycle time, offered beside the measured values (it is no measurement of a phase).
inline constexpr const char* kCycleTimeName = "run.cycle_s";

class DashboardSource {
public:
    virtual ~DashboardSource() = default;

    // Where the runs come from, for the page ("results store /path/results.sqlite").
    virtual std::string Describe() const = 0;

    // Every run of the filter, finished or running, in no particular order.
    virtual SourceAnswer<std::vector<DashboardRun>> Runs(const DashboardFilter& filter) = 0;
    virtual SourceAnswer<RunsPage> ListRuns(const RunsQuery& query) = 0;
    // The run with exactly this record id (no value when there is none).
    virtual SourceAnswer<RunRecord> Record(const std::string& recordId) = 0;
    // The numeric values of measurement `name` (or of kCycleTimeName) in the filter's runs.
    virtual SourceAnswer<std::vector<MeasurementSample>> Samples(const DashboardFilter& filter,
                                                               const std::string& name) = 0;
    // The names of the numeric measurements in the filter's runs, sorted.
    virtual SourceAnswer<std::vector<std::string>> MeasurementNames(const DashboardFilter& filter) = 0;
    // The stations and templates that have runs in the filter's days, sorted.
    virtual SourceAnswer<std::vector<std::string>> Stations(const DashboardFilter& filter) = 0;
    virtual SourceAnswer<std::vector<std::string>> Templates(const DashboardFilter& filter) = 0;
    // The run that started last (of `station` when given): the one running now, or the last
    // one that ended (no value when there is none).
    virtual SourceAnswer<RunRecord> LatestRun(const std::string& station) = 0;
};

}  // namespace velmora
