/*
 * Turns a batch of changed runs into what the line database needs: one upsert for the runs table,
 * one delete, and binary copies for phases and measurements. The constructor parses every item up
 * front, and one bad item empties the whole batch. Column tables drive both the SQL text and the
 * values, so the two stay in step. The rows returned by the Runs statement tell which records were
 * written and which of those replaced a row; these ids are the input of Forget, Phases and
 * Measurements. Forget has to run before the copies, or it would delete the rows just copied.
 */
#include "results/line/line_batch.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace velmora {
namespace {

// What a column's value is taken from: the change, its run, and for the rows of a phase or a
// measurement, that phase (at its position, from 1) and that measurement.
struct Row {
    // References and pointers to the batch's own data; a Row is built for one call and must not
    // outlive the batch. The run columns get a Row with `phase` and `measurement` null, so they
    // must not read either.
    const ShipItem& item;
    const RunRecord& run;
    int32_t day;
    const PhaseRecord* phase = nullptr;
    int position = 0;
    const Measurement* measurement = nullptr;
};

// One entry gives a column's name, type and value together. `add` has to append exactly one value
// on every path, null included: a skipped value would shift the later runs in an array, or break
// the field count of a copied row.
struct Column {
    const char* name;
    PgArray::Type type;  // as sent, the column's own type unless `cast` names it
    const char* cast;    // the column's type when the server converts what was sent; null: none
    void (*add)(PgValues&, const Row&);
};

using T = PgArray::Type;

void TextOrNull(PgValues& a, bool present, const std::string& text) {
    if (present)
        a.Text(text);
    else
        a.Null();
}

// A time that is 0 has not happened yet.
void TimeOrNull(PgValues& a, int64_t millis) {
    if (millis > 0)
        a.TimeMillis(millis);
    else
        a.Null();
}

// A record value is either a number or a text, and each kind has its own column. 3.5 gives
// value_num 3.5 and value_text null, "ok" the reverse, and an absent value gives null in both. NaN
// and infinity are numbers too, so they end up null in both.
void NumberOf(PgValues& a, const std::optional<RecordValue>& v) {
    if (v && v->isNumber && std::isfinite(v->number))
        a.Float8(v->number);
    else
        a.Null();
}

void TextOf(PgValues& a, const std::optional<RecordValue>& v) { TextOrNull(a, v && !v->isNumber, v ? v->text : ""); }

// record_id has to stay first: RunsSql leaves the first column out of the update because it is the
// conflict key. The order of the others is free, since names, parameters and values all follow
// this list.
const std::vector<Column>& RunColumns() {
    static const std::vector<Column> columns = {
        {"record_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.item.recordId); }},
        {"revision", T::kInt8, nullptr, [](PgValues& a, const Row& r) { a.Int8(r.item.seq); }},
        {"station_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.stationId); }},
        {"software_version", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.softwareVersion); }},
        {"template", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.templateName); }},
        {"template_sha256", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.templateSha256); }},
        {"mode", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.mode); }},
        {"socket", T::kInt4, nullptr, [](PgValues& a, const Row& r) { a.Int4(r.run.socket); }},
        {"serial", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.serial); }},
        {"mac", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.mac); }},
        {"uuid", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.uuid); }},
        {"model", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.model); }},
        {"firmware_before", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.firmwareBefore); }},
        {"firmware_after", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.firmwareAfter); }},
        {"cloud_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.cloudId); }},
        {"iccid", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.iccid); }},
        {"attempt", T::kInt4, nullptr, [](PgValues& a, const Row& r) { a.Int4(r.run.attempt); }},
        {"day", T::kDate, nullptr, [](PgValues& a, const Row& r) { a.Date(r.day); }},
        {"start_time", T::kTimestamp, nullptr, [](PgValues& a, const Row& r) { a.TimeMillis(r.run.startTimeMillis); }},
        {"end_time", T::kTimestamp, nullptr, [](PgValues& a, const Row& r) { TimeOrNull(a, r.run.endTimeMillis); }},
        {"cycle_ms", T::kInt8, nullptr, [](PgValues& a, const Row& r) { a.Int8(r.run.cycleMs); }},
        {"waits_ms", T::kInt8, nullptr, [](PgValues& a, const Row& r) { a.Int8(r.run.waitsMs); }},
        {"outcome", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(OutcomeName(r.run.outcome)); }},
        {"lost", T::kBool, nullptr, [](PgValues& a, const Row& r) { a.Bool(r.run.lost); }},
        {"first_failure_phase", T::kText, nullptr,
         [](PgValues& a, const Row& r) {
             // The text argument is built even when there was no failure, so it needs its own test
             // before the optional is read.
             TextOrNull(a, r.run.firstFailure.has_value(), r.run.firstFailure ? r.run.firstFailure->phase : "");
         }},
        {"first_failure_measurement", T::kText, nullptr,
         [](PgValues& a, const Row& r) {
             // A failure that names no measurement is stored as null here, while its phase and
             // text are still sent.
             const bool named = r.run.firstFailure && !r.run.firstFailure->measurement.empty();
             TextOrNull(a, named, named ? r.run.firstFailure->measurement : "");
         }},
        {"first_failure_text", T::kText, nullptr,
         [](PgValues& a, const Row& r) {
             TextOrNull(a, r.run.firstFailure.has_value(), r.run.firstFailure ? r.run.firstFailure->text : "");
         }},
        {"report_result", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.report.result); }},
        {"label_state", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.label.state); }},
        // The record as the station keeps it, byte for byte; the server makes it jsonb.
        {"record", T::kText, "jsonb", [](PgValues& a, const Row& r) { a.Text(r.item.json); }},
    };
    return columns;
}

const std::vector<Column>& PhaseColumns() {
    static const std::vector<Column> columns = {
        {"record_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.item.recordId); }},
        {"position", T::kInt4, nullptr, [](PgValues& a, const Row& r) { a.Int4(r.position); }},
        {"name", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.phase->name); }},
        {"outcome", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(OutcomeName(r.phase->outcome)); }},
        {"start_time", T::kTimestamp, nullptr, [](PgValues& a, const Row& r) { TimeOrNull(a, r.phase->startTimeMillis); }},
        {"end_time", T::kTimestamp, nullptr, [](PgValues& a, const Row& r) { TimeOrNull(a, r.phase->endTimeMillis); }},
    };
    return columns;
}

// Each row repeats the day, station, serial and template of its run, so measurements can be
// filtered by these without a join to the runs table.
const std::vector<Column>& MeasurementColumns() {
    static const std::vector<Column> columns = {
        {"record_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.item.recordId); }},
        {"phase", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.phase->name); }},
        {"name", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.measurement->name); }},
        {"value_num", T::kFloat8, nullptr, [](PgValues& a, const Row& r) { NumberOf(a, r.measurement->value); }},
        {"value_text", T::kText, nullptr, [](PgValues& a, const Row& r) { TextOf(a, r.measurement->value); }},
        {"units", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.measurement->units); }},
        {"low_num", T::kFloat8, nullptr, [](PgValues& a, const Row& r) { NumberOf(a, r.measurement->low); }},
        {"low_text", T::kText, nullptr, [](PgValues& a, const Row& r) { TextOf(a, r.measurement->low); }},
        {"high_num", T::kFloat8, nullptr, [](PgValues& a, const Row& r) { NumberOf(a, r.measurement->high); }},
        {"high_text", T::kText, nullptr, [](PgValues& a, const Row& r) { TextOf(a, r.measurement->high); }},
        {"comparison", T::kText, nullptr,
         [](PgValues& a, const Row& r) { a.Text(ComparisonName(r.measurement->comparison)); }},
        {"outcome", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(OutcomeName(r.measurement->outcome)); }},
        {"counted", T::kBool, nullptr, [](PgValues& a, const Row& r) { a.Bool(r.measurement->counted); }},
        {"day", T::kDate, nullptr, [](PgValues& a, const Row& r) { a.Date(r.day); }},
        {"station_id", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.stationId); }},
        {"serial", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.serial); }},
        {"template", T::kText, nullptr, [](PgValues& a, const Row& r) { a.Text(r.run.templateName); }},
    };
    return columns;
}

std::string Names(const std::vector<Column>& columns) {
    std::string names;
    for (const Column& c : columns) names += std::string(names.empty() ? "" : ", ") + c.name;
    return names;
}

// A newer change replaces the row; the same change again, or an older one, leaves it. Each row
// written comes back with whether it replaced one (a row inserted has no xmax yet).
std::string RunsSql() {
    // Builds three lists in one pass. The first column gives "c.record_id" and a parameter "$1"
    // cast to its array type; the last gives "c.record::jsonb". Each `set` entry ends in a comma
    // because received_at always follows.
    const std::vector<Column>& columns = RunColumns();
    std::string values, params, set;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        const std::string sep = i ? ", " : "";
        values += sep + "c." + c.name + (c.cast ? std::string("::") + c.cast : "");
        params += sep + "$" + std::to_string(i + 1) + "::" + PgArray(c.type).SqlType();
        if (i) set += std::string(c.name) + " = excluded." + c.name + ", ";
    }
    // A row left alone by the revision test is missing from RETURNING: with revision 7 stored, 5
    // or 7 returns nothing and 9 returns the id with true. PostgreSQL refuses to change one row
    // twice in a single INSERT of this kind, so a batch should hold a record id once.
    return "INSERT INTO velmora.runs AS old (" + Names(columns) + ") SELECT " + values + " FROM unnest(" + params +
           ") AS c(" + Names(columns) + ") ON CONFLICT (record_id) DO UPDATE SET " + set +
           "received_at = now() WHERE old.revision < excluded.revision RETURNING record_id, xmax <> 0";
}

// Binary COPY does not convert types, so each value has to be sent in the table column's own type.
// A `cast` in a column list used here would have no effect.
std::string CopySql(const char* table, const std::vector<Column>& columns) {
    return std::string("COPY velmora.") + table + " (" + Names(columns) + ") FROM STDIN (FORMAT binary)";
}

// The binary format opens each row with a 16-bit field count, and exactly that many fields have to
// follow.
void Add(PgCopy& rows, const std::vector<Column>& columns, const Row& row) {
    rows.Row(static_cast<int16_t>(columns.size()));
    for (const Column& c : columns) c.add(rows, row);
}

}  // namespace

// All or nothing: on the first item that fails, `error_` names the run and the runs parsed so far
// are dropped, so no part of the batch is sent by mistake as if it were whole.
LineBatch::LineBatch(std::vector<ShipItem> items) : items_(std::move(items)) {
    runs_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        const ShipItem& item = items_[i];
        Run run{i, {}, 0};
        std::string why;
        const std::optional<int32_t> day = PgDay(item.day);
        if (!day) why = "its day \"" + item.day + "\" is no date";
        // The date is tested first and its message kept; the record is parsed only when the date
        // was good.
        if (why.empty() && !RecordFromJson(item.json, run.record, &why)) why = "its record does not read: " + why;
        if (!why.empty()) {
            error_ = "the run " + item.recordId + " cannot be sent (" + why + ")";
            runs_.clear();
            return;
        }
        // The day holds a value here, since a missing one has filled `why` and returned above.
        run.day = *day;
        runs_.push_back(std::move(run));
    }
}

// Sends one array per column instead of one parameter per value, so the SQL text and the number of
// parameters stay the same for any batch size. Three runs make 30 arrays of three elements, and
// unnest puts the elements at the same index back together as a row.
LineStatement LineBatch::Runs() const {
    static const std::string sql = RunsSql();
    LineStatement s{sql, {}};
    for (const Column& c : RunColumns()) s.columns.emplace_back(c.type);
    for (const Run& run : runs_) {
        const Row row{items_[run.item], run.record, run.day};
        for (size_t i = 0; i < RunColumns().size(); ++i) RunColumns()[i].add(s.columns[i], row);
    }
    return s;
}

// Clears the old phases and measurements of replaced runs in one statement, with the same id array
// for both tables. PostgreSQL carries out the delete inside WITH although the main query does not
// read from it. An empty set sends an empty array and deletes nothing.
LineStatement LineBatch::Forget(const std::set<std::string>& replaced) {
    LineStatement s{"WITH phases_gone AS (DELETE FROM velmora.phases WHERE record_id = ANY($1::text[])) "
                    "DELETE FROM velmora.measurements WHERE record_id = ANY($1::text[])",
                    {PgArray(T::kText)}};
    for (const std::string& id : replaced) s.columns[0].Text(id);
    return s;
}

// `written` has to hold inserted and replaced runs alike: a replaced run left out would lose its
// phases to Forget and get none back.
LineCopy LineBatch::Phases(const std::set<std::string>& written) const {
    static const std::string sql = CopySql("phases", PhaseColumns());
    LineCopy copy{sql, {}};
    for (const Run& run : runs_) {
        // A run whose stored revision was as new or newer keeps the phases already there; copying
        // these would add a second set.
        if (!written.contains(items_[run.item].recordId)) continue;
        // Positions start again at 1 for each run and follow the order of the phases in the
        // record.
        int position = 0;
        for (const PhaseRecord& phase : run.record.phases)
            Add(copy.rows, PhaseColumns(), Row{items_[run.item], run.record, run.day, &phase, ++position});
    }
    return copy;
}

LineCopy LineBatch::Measurements(const std::set<std::string>& written) const {
    static const std::string sql = CopySql("measurements", MeasurementColumns());
    LineCopy copy{sql, {}};
    for (const Run& run : runs_) {
        if (!written.contains(items_[run.item].recordId)) continue;
        // A phase that ran twice under one name keeps its first measurement of a name.
        std::set<std::pair<std::string_view, std::string_view>> kept;
        // The set is new for each run, and its views point into the run's record, which outlives
        // it. If a phase "video" ran twice and measured "fps" both times, the second "fps" is
        // skipped, but a name that appears just in the second pass is still copied. The position
        // is passed as 0 because no measurement column reads it.
        for (const PhaseRecord& phase : run.record.phases)
            for (const Measurement& m : phase.measurements)
                if (kept.emplace(phase.name, m.name).second)
                    Add(copy.rows, MeasurementColumns(), Row{items_[run.item], run.record, run.day, &phase, 0, &m});
    }
    return copy;
}

}  // namespace velmora
