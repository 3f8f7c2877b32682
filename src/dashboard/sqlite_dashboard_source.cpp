#include "dashboard/sqlite_dashboard_source.h"

#include <functional>
#include <utility>

#include "app/file_util.h"
#include "results/results_export.h"

namespace velmora {
namespace {

// The runs of a filter as SQL: a WHERE clause over the runs table (named `runs`) and the texts
// bound to its parameters, in order. Values are only ever bound, never written into the SQL.
struct FilterSql {
    std::string where;
    std::vector<std::string> values;

    explicit FilterSql(const DashboardFilter& f) : where("runs.day>=? AND runs.day<=?"), values{f.fromDay, f.toDay} {
        if (!f.station.empty()) Add("runs.station_id=?", f.station);
        if (!f.templateName.empty()) Add("runs.template=?", f.templateName);
    }
    void Add(const char* clause, const std::string& value) {
        where += std::string(" AND ") + clause;
        values.push_back(value);
    }
    // A number bound as its text: compared with an INTEGER column, SQLite takes it as the number.
    void AddNumber(const char* clause, int64_t value) { Add(clause, std::to_string(value)); }
    void Bind(SqliteStatement& s, int first = 1) const {
        for (size_t i = 0; i < values.size(); ++i) s.Bind(first + static_cast<int>(i), values[i]);
    }
};

constexpr int64_t kDayMs = 24 * 3600 * 1000;

// The local midnight that starts a day ("YYYY-MM-DD", already checked).
int64_t DayStart(const std::string& day) { return ParseLocalTime(day).value_or(0); }

std::optional<double> OptionalNumber(const SqliteStatement& s, int column) {
    const int type = s.Type(column);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return s.Double(column);
    return std::nullopt;
}

}  // namespace

SqliteDashboardSource::SqliteDashboardSource(std::string path) : path_(std::move(path)) {}

std::string SqliteDashboardSource::Describe() const { return "results store " + path_; }

std::string SqliteDashboardSource::Failure(const std::string& what) const {
    return what + ": " + db_.ErrorMessage() + " (" + path_ + ")";
}

SqliteDashboardSource::State SqliteDashboardSource::Open(std::string* why) {
    if (db_.IsOpen()) return State::kReady;
    if (!FileExists(path_)) return State::kNoStore;
    std::string error;
    if (db_.Open(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, &error) != SQLITE_OK) {
        *why = "the results store " + path_ + " cannot be opened (" + error + ")";
        return State::kFailed;
    }
    sqlite3_busy_timeout(db_.get(), 2000);
    const std::optional<int64_t> version = db_.QueryInt("PRAGMA user_version");
    if (!version) {
        *why = Failure("the results store cannot be read");
        db_.Close();
        return State::kFailed;
    }
    if (*version > ResultsSchemaVersion()) {
        *why = "the results store " + path_ + " was written by a newer station program (layout version " +
               std::to_string(*version) + "): update this program to show it";
        db_.Close();
        return State::kFailed;
    }
    if (*version == 0) {  // being made by a station starting right now
        db_.Close();
        return State::kNoStore;
    }
    return State::kReady;
}

template <class T>
SourceAnswer<T> SqliteDashboardSource::Ask(const std::function<SourceAnswer<T>()>& query, T empty) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    switch (Open(&why)) {
        case State::kNoStore: return {std::move(empty), {}};
        case State::kFailed: return {std::nullopt, why};
        case State::kReady: break;
    }
    return query();
}

SourceAnswer<std::vector<DashboardRun>> SqliteDashboardSource::Runs(const DashboardFilter& filter) {
    return Ask<std::vector<DashboardRun>>(
        [&]() -> SourceAnswer<std::vector<DashboardRun>> {
            const FilterSql f(filter);
            // The record is read only for what has no column of its own: the waits of every run,
            // the first failure's measurement of a run that did not pass.
            SqliteStatement s;
            if (s.Prepare(db_, "SELECT station_id, serial, start_ms, end_ms, outcome, first_failure_phase, "
                               "CASE WHEN outcome<>'PASS' THEN json_extract(record_json, '$.first_failure.measurement') END, "
                               "json_extract(record_json, '$.waits_ms') FROM runs WHERE " + f.where) != SQLITE_OK)
                return {std::nullopt, Failure("the runs cannot be read")};
            f.Bind(s);
            std::vector<DashboardRun> runs;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW)
                runs.push_back({s.Text(0), s.Text(1), s.Int(2), s.Int(3), OutcomeFromName(s.Text(4)).value_or(Outcome::Error),
                                s.Text(5), s.Text(6), s.Int(7)});
            if (rc != SQLITE_DONE) return {std::nullopt, Failure("the runs cannot be read")};
            return {std::move(runs), {}};
        },
        {});
}

SourceAnswer<RunsPage> SqliteDashboardSource::ListRuns(const RunsQuery& query) {
    return Ask<RunsPage>(
        [&]() -> SourceAnswer<RunsPage> {
            FilterSql f(query.filter);
            // Newest first straight off the index of start times, bounded to the days asked
            // (a day's margin each side for the time zone; the day column decides): a page of
            // a year costs what a page of a day does.
            f.where.insert(0, "+");  // not the day index: its order is not the list's
            f.AddNumber("runs.start_ms>=?", DayStart(query.filter.fromDay) - kDayMs);
            f.AddNumber("runs.start_ms<?", DayStart(query.filter.toDay) + 2 * kDayMs);
            if (!query.serial.empty()) {
                // A prefix as a range of the index, so no character of it is a pattern.
                f.Add("runs.serial>=?", query.serial);
                f.Add("runs.serial<?", query.serial + "\xf4\x8f\xbf\xbf");
            }
            if (query.outcome) f.Add("runs.outcome=?", OutcomeName(*query.outcome));
            SqliteStatement s;
            if (s.Prepare(db_, std::string("SELECT ") + kRunRowColumns + " FROM runs WHERE " + f.where +
                                   " ORDER BY start_ms DESC, record_id DESC LIMIT ? OFFSET ?") != SQLITE_OK)
                return {std::nullopt, Failure("the runs cannot be listed")};
            f.Bind(s);
            const int next = static_cast<int>(f.values.size()) + 1;
            // One row more than the page: whether a next page exists, without counting them all.
            s.Bind(next, static_cast<int64_t>(query.perPage) + 1);
            s.Bind(next + 1, static_cast<int64_t>(query.page - 1) * query.perPage);
            RunsPage page;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) {
                if (static_cast<int>(page.runs.size()) == query.perPage) {
                    page.more = true;
                    continue;
                }
                page.runs.push_back(ReadRunRow(s));
            }
            if (rc != SQLITE_DONE) return {std::nullopt, Failure("the runs cannot be listed")};
            return {std::move(page), {}};
        },
        RunsPage{});
}

SourceAnswer<RunRecord> SqliteDashboardSource::OneRecord(const std::string& sql, const std::vector<std::string>& values) {
    SqliteStatement s;
    if (s.Prepare(db_, sql) != SQLITE_OK) return {std::nullopt, Failure("the run cannot be read")};
    for (size_t i = 0; i < values.size(); ++i) s.Bind(static_cast<int>(i) + 1, values[i]);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return {std::nullopt, Failure("the run cannot be read")};
    RunRecord record;
    std::string why;
    if (!RecordFromJson(s.Text(0), record, &why))
        return {std::nullopt, "the stored record " + s.Text(1) + " cannot be read: " + why};
    return {std::move(record), {}};
}

SourceAnswer<RunRecord> SqliteDashboardSource::Record(const std::string& recordId) {
    return Ask<RunRecord>(
        [&] { return OneRecord("SELECT record_json, record_id FROM runs WHERE record_id=?", {recordId}); }, {});
}

SourceAnswer<RunRecord> SqliteDashboardSource::LatestRun(const std::string& station) {
    return Ask<RunRecord>(
        [&] {
            return station.empty()
                       ? OneRecord("SELECT record_json, record_id FROM runs ORDER BY start_ms DESC LIMIT 1", {})
                       : OneRecord("SELECT record_json, record_id FROM runs WHERE station_id=? "
                                   "ORDER BY start_ms DESC LIMIT 1",
                                   {station});
        },
        {});
}

SourceAnswer<std::vector<MeasurementSample>> SqliteDashboardSource::Samples(const DashboardFilter& filter,
                                                                           const std::string& name) {
    return Ask<std::vector<MeasurementSample>>(
        [&]() -> SourceAnswer<std::vector<MeasurementSample>> {
            const FilterSql f(filter);
            const bool cycle = name == kCycleTimeName;
            // The filter's runs first, then each run's measurements by its record id: one day of a
            // year-old store reads that day's rows only.
            const std::string sql =
                cycle ? "SELECT (end_ms - start_ms) / 1000.0, NULL, NULL, NULL FROM runs WHERE " + f.where +
                            " AND outcome NOT IN ('RUNNING', 'ABORTED') AND end_ms > start_ms ORDER BY start_ms, record_id"
                      : "SELECT m.value_num, m.low, m.high, runs.record_id FROM runs CROSS JOIN measurements m "
                        "INDEXED BY measurements_by_record ON m.record_id = runs.record_id WHERE " + f.where + " AND m.name=? AND m.value_num IS NOT NULL "
                        "ORDER BY runs.start_ms, runs.record_id";
            SqliteStatement s;
            if (s.Prepare(db_, sql) != SQLITE_OK) return {std::nullopt, Failure("the measurement cannot be read")};
            f.Bind(s);
            if (!cycle) s.Bind(static_cast<int>(f.values.size()) + 1, name);
            std::vector<MeasurementSample> samples;
            std::string last_record;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) {
                samples.push_back({s.Double(0), OptionalNumber(s, 1), OptionalNumber(s, 2), cycle ? "s" : ""});
                if (!cycle) last_record = s.Text(3);
            }
            if (rc != SQLITE_DONE) return {std::nullopt, Failure("the measurement cannot be read")};
            // The units live in the record only: the latest run's say them for all.
            if (!last_record.empty()) {
                const SourceAnswer<RunRecord> latest =
                    OneRecord("SELECT record_json, record_id FROM runs WHERE record_id=?", {last_record});
                if (latest.value)
                    for (const PhaseRecord& p : latest.value->phases)
                        for (const Measurement& m : p.measurements)
                            if (m.name == name)
                                for (MeasurementSample& sample : samples) sample.units = m.units;
            }
            return {std::move(samples), {}};
        },
        {});
}

SourceAnswer<std::vector<std::string>> SqliteDashboardSource::MeasurementNames(const DashboardFilter& filter) {
    return Ask<std::vector<std::string>>(
        [&]() -> SourceAnswer<std::vector<std::string>> {
            const FilterSql f(filter);
            SqliteStatement s;
            if (s.Prepare(db_, "SELECT DISTINCT m.name FROM runs CROSS JOIN measurements m INDEXED BY measurements_by_record ON m.record_id = runs.record_id "
                               "WHERE " + f.where + " AND m.value_num IS NOT NULL ORDER BY m.name") != SQLITE_OK)
                return {std::nullopt, Failure("the measurements cannot be listed")};
            f.Bind(s);
            std::vector<std::string> names;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
            if (rc != SQLITE_DONE) return {std::nullopt, Failure("the measurements cannot be listed")};
            return {std::move(names), {}};
        },
        {});
}

SourceAnswer<std::vector<std::string>> SqliteDashboardSource::Distinct(const char* column, const DashboardFilter& filter) {
    return Ask<std::vector<std::string>>(
        [&]() -> SourceAnswer<std::vector<std::string>> {
            // Over the days only: the list to choose a station or template from ignores the choice.
            const FilterSql f(DashboardFilter{filter.fromDay, filter.toDay, {}, {}});
            SqliteStatement s;
            if (s.Prepare(db_, std::string("SELECT DISTINCT ") + column + " FROM runs WHERE " + f.where + " ORDER BY 1") !=
                SQLITE_OK)
                return {std::nullopt, Failure("the runs cannot be read")};
            f.Bind(s);
            std::vector<std::string> names;
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
            if (rc != SQLITE_DONE) return {std::nullopt, Failure("the runs cannot be read")};
            return {std::move(names), {}};
        },
        {});
}

SourceAnswer<std::vector<std::string>> SqliteDashboardSource::Stations(const DashboardFilter& filter) {
    return Distinct("station_id", filter);
}

SourceAnswer<std::vector<std::string>> SqliteDashboardSource::Templates(const DashboardFilter& filter) {
    return Distinct("template", filter);
}

}  // namespace velmora
