/*
 * Turns a run record into CSV lines or into one OpenHTF-style JSON document, and converts between
 * local time text and milliseconds since the Unix epoch. Both exports share the number and limit
 * formatting, so a value's limits read alike wherever they appear. CSV is flat, one line for each
 * measurement with the run's fields repeated, while the JSON nests measurements in phases and
 * phases in the run. No state is kept between calls.
 */
#include "results/results_export.h"

#include <json/json.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {

// Fields are escaped here, so callers pass raw text. The flag, rather than an empty line, decides
// on the comma: {"", "a"} must give ",a", or the columns would shift.
std::string Join(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) line += ',';
        line += CsvField(f);
        first = false;
    }
    return line + "\r\n";
}

std::string Optional(const std::optional<RecordValue>& v) { return v ? FormatRecordValue(*v) : std::string(); }

Json::Value HtfValue(const RecordValue& v) {
    if (!v.isNumber) return Json::Value(v.text);
    // Whole numbers below 2^53, where a double still holds each integer exactly, go out as
    // integers: 5.0 becomes 5. The finite test comes first because infinity equals its own trunc.
    if (std::isfinite(v.number) && std::trunc(v.number) == v.number && std::fabs(v.number) < 9007199254740992.0)
        return Json::Value(static_cast<Json::Int64>(v.number));
    // JSON has no NaN or infinity, so these become null.
    return std::isfinite(v.number) ? Json::Value(v.number) : Json::Value(Json::nullValue);
}

const char* HtfPhaseOutcome(Outcome o) {
    switch (o) {
        case Outcome::Pass: return "PASS";
        case Outcome::Fail: return "FAIL";
        case Outcome::Skip: return "SKIP";
        // An outcome without a case here counts as ERROR for a phase, while OpenHtfOutcome makes
        // it ABORTED for a run. A skipped phase is therefore SKIP, but a skipped run is ABORTED.
        default: return "ERROR";
    }
}

bool ParseFields(const std::string& text, const char* format, int expected, std::tm& tm) {
    int n = 0;
    int consumed = 0;
    // %n stores how many characters were read and is not counted in sscanf's result. "2025-03-05x"
    // yields 3 fields but 10 characters of 11, so it is refused.
    std::string f = std::string(format) + "%n";
    // The fields land in tm as written, year 2025 and month 3; the caller must shift them before
    // mktime sees them.
    if (expected == 3)
        n = std::sscanf(text.c_str(), f.c_str(), &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &consumed);
    else
        n = std::sscanf(text.c_str(), f.c_str(), &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                        &tm.tm_sec, &consumed);
    return n == expected && static_cast<size_t>(consumed) == text.size();
}

// The calendar checks mktime would otherwise smooth over (Feb 30 -> Mar 2).
bool RealDate(const std::tm& tm) {
    // mktime rewrites its argument, so it works on a copy and the caller's fields remain for the
    // comparison.
    std::tm copy = tm;
    copy.tm_isdst = -1;
    if (std::mktime(&copy) == -1) return false;
    return copy.tm_year == tm.tm_year && copy.tm_mon == tm.tm_mon && copy.tm_mday == tm.tm_mday;
}

}  // namespace

std::string FormatRecordValue(const RecordValue& value) {
    if (!value.isNumber) return value.text;
    // Whole numbers in full ("1000000", not "1e+06"); others in their shortest exact form.
    if (std::trunc(value.number) == value.number && std::fabs(value.number) < 1e15)
        return std::to_string(static_cast<int64_t>(value.number));
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.number);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Gives an empty string when a limit the comparison needs is absent, so no half-written range
// appears. GeLe with 3.1 and 3.5 gives "3.1 <= x <= 3.5"; Eq takes its value from low.
std::string LimitText(const Measurement& m) {
    auto low = [&] { return m.low ? FormatRecordValue(*m.low) : std::string(); };
    auto high = [&] { return m.high ? FormatRecordValue(*m.high) : std::string(); };
    switch (m.comparison) {
        case Comparison::Gt: return m.low ? low() + " < x" : "";
        case Comparison::Ge: return m.low ? low() + " <= x" : "";
        case Comparison::Lt: return m.high ? "x < " + high() : "";
        case Comparison::Le: return m.high ? "x <= " + high() : "";
        case Comparison::GtLt: return m.low && m.high ? low() + " < x < " + high() : "";
        case Comparison::GeLe: return m.low && m.high ? low() + " <= x <= " + high() : "";
        case Comparison::Eq: return m.low ? "x == " + low() : "";
        case Comparison::None: return "";
    }
    return "";
}

std::string CsvField(const std::string& text) {
    // Only text that holds a separator, quote or line break is quoted, with inner quotes doubled:
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The 19 names must stay in the order of the fields in CsvRows' row; a column added to one needs
// its place in the other.
std::string CsvHeader() {
    return "record_id,station_id,serial,template,attempt,start_time_millis,end_time_millis,run_outcome,"
           "first_failure_phase,phase,phase_outcome,measurement,value,units,low,high,comparison,outcome,counted\r\n";
}

std::string CsvRows(const RunRecord& r) {
    // Either pointer may be null, which leaves that part's fields empty but keeps the number of
    // columns.
    auto row = [&](const PhaseRecord* p, const Measurement* m) {
        return Join({r.recordId, r.stationId, r.serial, r.templateName, std::to_string(r.attempt),
                     std::to_string(r.startTimeMillis), std::to_string(r.endTimeMillis), OutcomeName(r.outcome),
                     r.firstFailure ? r.firstFailure->phase : "", p ? p->name : "", p ? OutcomeName(p->outcome) : "",
                     m ? m->name : "", m ? FormatRecordValue(m->value) : "", m ? m->units : "",
                     m ? Optional(m->low) : "", m ? Optional(m->high) : "", m ? ComparisonName(m->comparison) : "",
                     m ? OutcomeName(m->outcome) : "", m ? (m->counted ? "1" : "0") : ""});
    };
    std::string out;
    for (const PhaseRecord& p : r.phases)
        for (const Measurement& m : p.measurements) out += row(&p, &m);
    // A run without a single measurement still gets one line, with the phase columns empty as
    // well. Once any measurement exists, phases that have none do not appear.
    if (out.empty()) out = row(nullptr, nullptr);
    return out;
}

const char* OpenHtfOutcome(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass: return "PASS";
        case Outcome::Fail: return "FAIL";
        case Outcome::Error: return "ERROR";
        default: return "ABORTED";
    }
}

std::string OpenHtfJson(const RunRecord& r) {
    Json::Value j(Json::objectValue);
    j["dut_id"] = r.serial;
    j["station_id"] = r.stationId;
    j["start_time_millis"] = Json::Int64(r.startTimeMillis);
    j["end_time_millis"] = Json::Int64(r.endTimeMillis);
    j["outcome"] = OpenHtfOutcome(r.outcome);
    j["metadata"]["template"] = r.templateName;
    j["metadata"]["software_version"] = r.softwareVersion;
    j["metadata"]["record_id"] = r.recordId;
    j["metadata"]["attempt"] = r.attempt;
    // Typed as an array from the start, so a run without phases is written as [] and not as null.
    // The measurements object below does the same with {}.
    Json::Value phases(Json::arrayValue);
    for (const PhaseRecord& p : r.phases) {
        Json::Value phase(Json::objectValue);
        phase["name"] = p.name;
        phase["outcome"] = HtfPhaseOutcome(p.outcome);
        phase["start_time_millis"] = Json::Int64(p.startTimeMillis);
        phase["end_time_millis"] = Json::Int64(p.endTimeMillis);
        Json::Value measurements(Json::objectValue);
        for (const Measurement& m : p.measurements) {
            Json::Value jm(Json::objectValue);
            jm["name"] = m.name;
            // The result here is two-valued: everything other than Pass, a skipped measurement
            // included, is written as FAIL.
            jm["outcome"] = m.outcome == Outcome::Pass ? "PASS" : "FAIL";
            jm["measured_value"] = HtfValue(m.value);
            jm["units"] = m.units;
            Json::Value validators(Json::arrayValue);
            if (const std::string limit = LimitText(m); !limit.empty()) validators.append(limit);
            jm["validators"] = std::move(validators);
            // Keyed by name, so if a phase measures the same name twice, the later one replaces
            // the earlier. CsvRows keeps both.
            measurements[m.name] = std::move(jm);
        }
        phase["measurements"] = std::move(measurements);
        phases.append(std::move(phase));
    }
    j["phases"] = std::move(phases);
    j["log_records"] = Json::Value(Json::arrayValue);
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    // 17 significant digits are enough for a double to be read back unchanged.
    b["precision"] = 17;
    return Json::writeString(b, j);
}

std::string FormatLocalTime(int64_t millis) {
    int64_t seconds = millis / 1000;
    // Division rounds toward zero, so times before 1970 need one second less: -1500 gives -1 with
    // remainder -500, and becomes -2.
    if (millis % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Reads a day as local midnight, or a day and time joined by "T". The text FormatLocalTime writes
// has a space there and is not accepted.
std::optional<int64_t> ParseLocalTime(const std::string& text, bool* wholeDay) {
    std::tm tm{};
    const bool day_only = ParseFields(text, "%4d-%2d-%2d", 3, tm);
    if (!day_only && !ParseFields(text, "%4d-%2d-%2dT%2d:%2d:%2d", 6, tm)) return std::nullopt;
    // The fixed shape: four-digit year, two-digit fields (sscanf alone accepts "2025-3-5").
    if (text.size() != (day_only ? 10u : 19u)) return std::nullopt;
    // %2d also reads a sign, hence the tests below zero. Without the upper bounds mktime would
    // carry 10:60 over to 11:00 unnoticed.
    if (tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0: 2025 and 3 become 125 and 2. This must
    // come before RealDate, which calls mktime.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    if (!RealDate(tm)) return std::nullopt;
    // Leaves it to mktime to decide whether summer time applied on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == -1) return std::nullopt;
    // Set only on success; a refused text leaves the caller's value as it was.
    if (wholeDay) *wholeDay = day_only;
    return static_cast<int64_t>(t) * 1000;
}

bool IsDayText(const std::string& text) {
    bool whole_day = false;
    // A full date and time parses too, so the flag is what limits this to a plain day.
    return ParseLocalTime(text, &whole_day).has_value() && whole_day;
}

}  // namespace velmora
