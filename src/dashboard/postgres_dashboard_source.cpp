/*
 * Answers the dashboard's questions from the line store in PostgreSQL. Every question that reads
 * the database goes through Ask, which takes the mutex, lets Open connect when there is no
 * connection, and runs the question's lambda. The lambda builds its conditions, sends the SQL by
 * Query and turns the rows into values by column number, so a SELECT list and the code that reads
 * it must change together. Failures travel back as text in the answer. OneRecord and Names are
 * shared last steps and rely on the lock Ask holds.
 */
#include "dashboard/postgres_dashboard_source.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <utility>

#include "results/line/line_store.h"

namespace velmora {

// The rows of one answer of the server, as texts (libpq's text format).
class PgRows {
public:
    PgRows() = default;
    // Takes over the result and frees it with PQclear. A null result, which libpq can give when
    // memory runs out, counts as no rows.
    explicit PgRows(PGresult* result) : result_(result, &PQclear) {}
    const PGresult* result() const { return result_.get(); }
    int size() const { return result_ ? PQntuples(result_.get()) : 0; }
    bool Null(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    // Copies, because libpq's pointer dies with the result. NULL comes as empty text; Null tells
    // the two apart.
    std::string Text(int row, int column) const { return PQgetvalue(result_.get(), row, column); }
    int64_t Int(int row, int column) const { return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10); }
    // float8 is written with the shortest digits that read back the same double.
    double Double(int row, int column) const { return std::strtod(PQgetvalue(result_.get(), row, column), nullptr); }
    // A limit that is not set must not read as 0, which Double would make of NULL's empty text.
    std::optional<double> OptionalDouble(int row, int column) const {
        return Null(row, column) ? std::nullopt : std::optional<double>(Double(row, column));
    }

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_{nullptr, &PQclear};
};

namespace {

// The runs of a filter as SQL over the table named `table` (velmora.runs or
// velmora.measurements: both carry the day, station and template of their run), and the texts
// bound to its parameters, in order. Values are only ever bound, never written into the SQL.
struct PgFilter {
    std::string table;
    std::string where;
    std::vector<std::string> values;

    // The two days are always added, so `where` is never empty and may follow WHERE directly. With
    // alias r and a station it reads: r.day >= $1::date AND r.day <= $2::date AND r.station_id =
    // $3.
    PgFilter(const DashboardFilter& f, std::string alias) : table(std::move(alias)) {
        Add("@.day >= $::date", f.fromDay);
        Add("@.day <= $::date", f.toDay);
        if (!f.station.empty()) Add("@.station_id = $", f.station);
        if (!f.templateName.empty()) Add("@.template = $", f.templateName);
    }
    // In `clause` ("@.serial = $") '@' stands for the table, its one '$' for the parameter.
    void Add(const std::string& clause, const std::string& value) {
        // Stored first, so that size() below is already this parameter's number: the third value
        // becomes $3.
        values.push_back(value);
        std::string sql;
        for (char c : clause) {
            if (c == '@')
                sql += table;
            else if (c == '$')
                sql += "$" + std::to_string(values.size());
            else
                sql += c;
        }
        where += (where.empty() ? "" : " AND ") + sql;
    }
    // The next parameter's placeholder, for a value bound after the filter's.
    std::string Next(int after = 0) const { return "$" + std::to_string(values.size() + 1 + after); }
};

// Milliseconds since the epoch, as the record holds them: a timestamptz keeps microseconds, so
// the run's milliseconds come back exactly. A run not ended has no end time: 0, as in the record.
std::string StartMs(const std::string& table) { return "(extract(epoch FROM " + table + ".start_time) * 1000)::bigint"; }
std::string EndMs(const std::string& table) {
    return "coalesce((extract(epoch FROM " + table + ".end_time) * 1000)::bigint, 0)";
}

// Record ids and names in byte order, as the station's store orders them.
constexpr const char* kNewestFirst = " ORDER BY r.start_time DESC, r.record_id COLLATE \"C\" DESC";

std::string OneLine(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

}  // namespace

// Does not connect: the first question does, so a server out of reach shows up in that answer and
// not here.
PostgresDashboardSource::PostgresDashboardSource(std::string url, SealedSecret password)
    : url_(std::move(url)), password_(std::move(password)) {}

PostgresDashboardSource::~PostgresDashboardSource() = default;

std::string PostgresDashboardSource::Describe() const { return "line store " + url_; }

// Called with mutex_ held. store_ is set only at the end, so a store_ that is there has passed
// every check below. On failure the new connection is dropped and the next question starts over.
PostgresDashboardSource::State PostgresDashboardSource::Open(std::string* why) {
    if (store_) return State::kReady;
    std::unique_ptr<LineStore> store = LineStore::Connect(url_, password_.Open(), why);
    if (!store) return State::kFailed;
    const std::optional<int> version = store->SchemaVersion(why);
    if (!version) return State::kFailed;
    if (*version == 0) return State::kNoSchema;  // no station has shipped a run there yet
    // The queries rely on the tables of one schema version, so only an equal version goes on; a
    // newer and an older one each get their own remedy in the message.
    if (*version > LineSchemaVersion()) {
        *why = "the line store " + url_ + " has schema version " + std::to_string(*version) +
               ", newer than this program reads (" + std::to_string(LineSchemaVersion()) +
               "): update velmora where the dashboard runs";
        return State::kFailed;
    }
    if (*version < LineSchemaVersion()) {
        *why = "the line store " + url_ + " has schema version " + std::to_string(*version) + ", this program reads " +
               std::to_string(LineSchemaVersion()) + ": run `velmora results migrate " + url_ + "`";
        return State::kFailed;
    }
    // A dashboard only reads; a question that runs away is ended by the server.
    const PgRows session(
        PQexec(store->connection(), "SET default_transaction_read_only = on; SET statement_timeout = '20s'"));
    // PQexec runs both statements and gives the result of the last, or the error of the one that
    // failed, so a single test covers both.
    if (PQresultStatus(session.result()) != PGRES_COMMAND_OK) {
        *why = "the line store " + url_ + " refused a read-only session (" +
               OneLine(PQerrorMessage(store->connection())) + "): check the server";
        return State::kFailed;
    }
    store_ = std::move(store);
    return State::kReady;
}

template <class T>
SourceAnswer<T> PostgresDashboardSource::Ask(const std::function<SourceAnswer<T>()>& query, T empty) {
    // One connection cannot serve two threads at once, and a source may be called from several.
    // The lock covers connecting as well as the whole query, so a slow question makes the others
    // wait.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    switch (Open(&why)) {
        case State::kNoSchema: return {std::move(empty), {}};
        case State::kFailed: return {std::nullopt, why};
        case State::kReady: break;
    }
    SourceAnswer<T> answer = query();
    // A question that fails on a healthy connection keeps it. The failed question is not repeated
    // here: its answer carries the reason to the caller.
    if (answer.failed() && !store_->Healthy()) store_.reset();  // the next question connects again
    return answer;
}

bool PostgresDashboardSource::Query(const std::string& sql, const std::vector<std::string>& values, const char* doing,
                                    PgRows* rows, std::string* why) {
    std::vector<const char*> texts;
    // Only pointers into `values` are kept, so the texts must stay unchanged until PQexecParams
    // returns.
    for (const std::string& v : values) texts.push_back(v.c_str());
    PGconn* conn = store_->connection();
    *rows = PgRows(PQexecParams(conn, sql.c_str(), static_cast<int>(texts.size()), nullptr, texts.data(), nullptr,
                                nullptr, 0));
    // A SELECT that finds nothing is still PGRES_TUPLES_OK, with 0 rows. No parameter types are
    // passed, so the server infers them, helped by casts such as ::date and ::bigint in the SQL.
    if (PQresultStatus(rows->result()) == PGRES_TUPLES_OK) return true;
    const std::string detail = OneLine(PQerrorMessage(conn));
    if (PQstatus(conn) != CONNECTION_OK)
        *why = "the line store " + url_ + " stopped answering (" + detail + "): check the server and the network";
    else
        *why = std::string(doing) + " from the line store " + url_ + ": " + detail;
    return false;
}

SourceAnswer<std::vector<DashboardRun>> PostgresDashboardSource::Runs(const DashboardFilter& filter) {
    return Ask<std::vector<DashboardRun>>(
        [&]() -> SourceAnswer<std::vector<DashboardRun>> {
            const PgFilter f(filter, "r");
            PgRows rows;
            std::string why;
            // coalesce turns missing values into empty text or 0. The measurement of the first
            // failure is emptied for runs that passed; the phase is not.
            if (!Query("SELECT r.station_id, r.serial, " + StartMs("r") + ", " + EndMs("r") +
                           ", r.outcome, coalesce(r.first_failure_phase, ''), "
                           "CASE WHEN r.outcome <> 'PASS' THEN coalesce(r.first_failure_measurement, '') ELSE '' END, "
                           "coalesce(r.waits_ms, 0) FROM velmora.runs r WHERE " + f.where,
                       f.values, "the runs cannot be read", &rows, &why))
                return {std::nullopt, why};
            std::vector<DashboardRun> runs;
            runs.reserve(static_cast<size_t>(rows.size()));
            // An outcome text that OutcomeFromName does not know counts as Error, so one such row
            // does not fail the whole answer.
            for (int i = 0; i < rows.size(); ++i)
                runs.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Int(i, 2), rows.Int(i, 3),
                                OutcomeFromName(rows.Text(i, 4)).value_or(Outcome::Error), rows.Text(i, 5),
                                rows.Text(i, 6), rows.Int(i, 7)});
            return {std::move(runs), {}};
        },
        {});
}

SourceAnswer<RunsPage> PostgresDashboardSource::ListRuns(const RunsQuery& query) {
    return Ask<RunsPage>(
        [&]() -> SourceAnswer<RunsPage> {
            PgFilter f(query.filter, "r");
            // starts_with takes the serial literally; with LIKE a % or _ in it would match other
            // texts.
            if (!query.serial.empty()) f.Add("starts_with(@.serial, $)", query.serial);
            if (query.outcome) f.Add("@.outcome = $", OutcomeName(*query.outcome));
            // One row more than the page: whether a next page exists, without counting them all.
            std::vector<std::string> values = f.values;
            // Page 3 of 50 gives LIMIT 51 OFFSET 100. Both go into a copy, because Next counts
            // from f.values: with two days and a station there, LIMIT is $4 and OFFSET is $5.
            values.push_back(std::to_string(query.perPage + 1));
            values.push_back(std::to_string(static_cast<int64_t>(query.page - 1) * query.perPage));
            PgRows rows;
            std::string why;
            if (!Query("SELECT r.record_id, r.station_id, r.template, r.serial, to_char(r.day, 'YYYY-MM-DD'), " +
                           StartMs("r") + ", " + EndMs("r") +
                           ", r.outcome, r.attempt, coalesce(r.first_failure_phase, '') FROM velmora.runs r WHERE " +
                           f.where + kNewestFirst + " LIMIT " + f.Next() + "::bigint OFFSET " + f.Next(1) + "::bigint",
                       values, "the runs cannot be listed", &rows, &why))
                return {std::nullopt, why};
            RunsPage page;
            for (int i = 0; i < rows.size(); ++i) {
                // The extra row is never put on the page: with 50 a page, row 51 only sets `more`.
                if (static_cast<int>(page.runs.size()) == query.perPage) {
                    page.more = true;
                    break;
                }
                page.runs.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3), rows.Text(i, 4),
                                     rows.Int(i, 5), rows.Int(i, 6),
                                     OutcomeFromName(rows.Text(i, 7)).value_or(Outcome::Error),
                                     static_cast<int>(rows.Int(i, 8)), rows.Text(i, 9)});
            }
            return {std::move(page), {}};
        },
        RunsPage{});
}

// The SQL must give the record's text first and its id second, and only the first row is read.
// Called from inside Ask's lambda: going through Ask again here would wait for a lock this thread
// already holds.
SourceAnswer<RunRecord> PostgresDashboardSource::OneRecord(const std::string& sql, const std::vector<std::string>& values) {
    PgRows rows;
    std::string why;
    if (!Query(sql, values, "the run cannot be read", &rows, &why)) return {std::nullopt, why};
    if (rows.size() == 0) return {};
    RunRecord record;
    if (!RecordFromJson(rows.Text(0, 0), record, &why))
        return {std::nullopt, "the stored record " + rows.Text(0, 1) + " cannot be read: " + why};
    return {std::move(record), {}};
}

SourceAnswer<RunRecord> PostgresDashboardSource::Record(const std::string& recordId) {
    return Ask<RunRecord>(
        [&] { return OneRecord("SELECT r.record::text, r.record_id FROM velmora.runs r WHERE r.record_id = $1", {recordId}); },
        {});
}

SourceAnswer<RunRecord> PostgresDashboardSource::LatestRun(const std::string& station) {
    return Ask<RunRecord>(
        [&]() -> SourceAnswer<RunRecord> {
            // Asked every second by each live view: the last days first, off the day index (a
            // margin for the stations' time zones), the whole line only when they have no run.
            for (const char* days : {"r.day >= current_date - 2", "true"}) {
                // `days` is one of the two fixed texts above, not part of a request. The second,
                // true, keeps the AND that may follow valid.
                std::string sql = std::string("SELECT r.record::text, r.record_id FROM velmora.runs r WHERE ") + days;
                std::vector<std::string> values;
                if (!station.empty()) {
                    sql += " AND r.station_id = $1";
                    values.push_back(station);
                }
                SourceAnswer<RunRecord> latest = OneRecord(sql + kNewestFirst + " LIMIT 1", values);
                // An error ends the search as a hit does; only an empty first look goes on to the
                // whole table. A station whose last run was a week ago is found there.
                if (latest.failed() || latest.value) return latest;
            }
            return {};
        },
        {});
}

SourceAnswer<std::vector<MeasurementSample>> PostgresDashboardSource::Samples(const DashboardFilter& filter,
                                                                             const std::string& name) {
    return Ask<std::vector<MeasurementSample>>(
        [&]() -> SourceAnswer<std::vector<MeasurementSample>> {
            const bool cycle = name == kCycleTimeName;
            PgRows rows;
            std::string why;
            std::vector<MeasurementSample> samples;
            // In the order the runs started (ties by record id), as every source gives them.
            if (cycle) {
                const PgFilter f(filter, "r");
                // A run without an end has NULL there, so the comparison is not true and the run
                // drops out; equal times drop out as well. A start at 1000 ms and an end at 43500
                // ms give 42500, which becomes 42.5 s below.
                if (!Query("SELECT " + EndMs("r") + " - " + StartMs("r") + " FROM velmora.runs r WHERE " + f.where +
                               " AND r.outcome NOT IN ('RUNNING', 'ABORTED') AND r.end_time > r.start_time"
                               " ORDER BY r.start_time, r.record_id COLLATE \"C\"",
                           f.values, "the measurement cannot be read", &rows, &why))
                    return {std::nullopt, why};
                for (int i = 0; i < rows.size(); ++i)
                    samples.push_back({static_cast<double>(rows.Int(i, 0)) / 1000.0, std::nullopt, std::nullopt, "s"});
                return {std::move(samples), {}};
            }
            // The filter works on the measurements' own columns; the join to runs is there for the
            // order by start time.
            PgFilter f(filter, "m");
            f.Add("@.name = $", name);
            if (!Query("SELECT m.value_num, m.low_num, m.high_num, coalesce(m.units, '') FROM velmora.measurements m "
                       "JOIN velmora.runs r ON r.record_id = m.record_id WHERE " + f.where +
                           " AND m.value_num IS NOT NULL ORDER BY r.start_time, m.record_id COLLATE \"C\"",
                       f.values, "the measurement cannot be read", &rows, &why))
                return {std::nullopt, why};
            // The SQL leaves out NULL values, so column 0 is read directly, while a missing limit
            // stays missing. Units wait until after the loop: the rows are sorted by start, so the
            // last one belongs to the latest run.
            for (int i = 0; i < rows.size(); ++i)
                samples.push_back({rows.Double(i, 0), rows.OptionalDouble(i, 1), rows.OptionalDouble(i, 2), {}});
            // The latest run's units say them for all.
            if (rows.size() > 0)
                for (MeasurementSample& sample : samples) sample.units = rows.Text(rows.size() - 1, 3);
            return {std::move(samples), {}};
        },
        {});
}

SourceAnswer<std::vector<std::string>> PostgresDashboardSource::Names(const std::string& sql,
                                                                      const std::vector<std::string>& values,
                                                                      const char* doing) {
    PgRows rows;
    std::string why;
    if (!Query(sql, values, doing, &rows, &why)) return {std::nullopt, why};
    std::vector<std::string> names;
    for (int i = 0; i < rows.size(); ++i) names.push_back(rows.Text(i, 0));
    return {std::move(names), {}};
}

SourceAnswer<std::vector<std::string>> PostgresDashboardSource::MeasurementNames(const DashboardFilter& filter) {
    return Ask<std::vector<std::string>>(
        [&] {
            const PgFilter f(filter, "m");
            // ORDER BY 1 sorts by the selected expression and so in its byte order; with DISTINCT,
            // PostgreSQL allows only selected expressions there. The cycle time is not added to
            // these names.
            return Names("SELECT DISTINCT m.name COLLATE \"C\" AS name FROM velmora.measurements m WHERE " + f.where +
                             " AND m.value_num IS NOT NULL ORDER BY 1",
                         f.values, "the measurements cannot be listed");
        },
        {});
}

// A column name cannot be bound as a parameter, so it is written into the SQL. `column` must
// therefore be a fixed text of the program, as the two callers below give it.
SourceAnswer<std::vector<std::string>> PostgresDashboardSource::Distinct(const char* column,
                                                                         const DashboardFilter& filter) {
    return Ask<std::vector<std::string>>(
        [&] {
            // Over the days only: the list to choose a station or template from ignores the choice.
            const PgFilter f(DashboardFilter{filter.fromDay, filter.toDay, {}, {}}, "r");
            return Names(std::string("SELECT DISTINCT r.") + column + " COLLATE \"C\" FROM velmora.runs r WHERE " +
                             f.where + " ORDER BY 1",
                         f.values, "the runs cannot be read");
        },
        {});
}

SourceAnswer<std::vector<std::string>> PostgresDashboardSource::Stations(const DashboardFilter& filter) {
    return Distinct("station_id", filter);
}

SourceAnswer<std::vector<std::string>> PostgresDashboardSource::Templates(const DashboardFilter& filter) {
    return Distinct("template", filter);
}

}  // namespace velmora
