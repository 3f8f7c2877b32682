/*
 * Converts a run record to and from its JSON text, names outcomes and comparisons, and supplies
 * record ids and local days. For writing, small functions build one part each, RecordJson joins
 * them into a tree and RecordToJson prints it. For reading, RecordFromJson parses the text, a
 * Reader walks the tree, and the record is handed over only if no field was of the wrong kind.
 * Writers and Reader spell the field names separately, so a change on one side needs the same
 * change on the other.
 */
#include "results/run_record.h"

#include "results/label_reason.h"

#include <json/json.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>

namespace velmora {
namespace {

struct OutcomeEntry {
    Outcome outcome;
    const char* name;
};
// Both directions of the lookup use this table. An outcome missing here would be written as ERROR,
// and its own name would be refused on reading.
constexpr OutcomeEntry kOutcomes[] = {
    {Outcome::Pass, "PASS"},   {Outcome::Fail, "FAIL"},       {Outcome::Skip, "SKIP"},
    {Outcome::Error, "ERROR"}, {Outcome::Aborted, "ABORTED"}, {Outcome::Running, "RUNNING"},
};

struct ComparisonEntry {
    Comparison comparison;
    const char* name;
};
// As above, but a comparison missing here would be written as NONE.
constexpr ComparisonEntry kComparisons[] = {
    {Comparison::None, "NONE"}, {Comparison::Gt, "GT"},     {Comparison::Ge, "GE"},
    {Comparison::Lt, "LT"},     {Comparison::Le, "LE"},     {Comparison::GtLt, "GTLT"},
    {Comparison::GeLe, "GELE"}, {Comparison::Eq, "EQ"},
};

// ---- writing ----

// Whole numbers are written without a fraction ("50", not "50.0"); others with enough digits
// to read back the same double.
Json::Value ValueJson(const RecordValue& v) {
    if (!v.isNumber) return Json::Value(v.text);
    constexpr double kInt64Edge = 9007199254740992.0;  // 2^53: every whole double below is exact
    // The size test also keeps the cast within the range of Int64. 50.0 is written as 50, while
    // 0.5 and whole numbers from 2^53 up go on as doubles.
    if (std::isfinite(v.number) && std::trunc(v.number) == v.number && std::fabs(v.number) < kInt64Edge)
        return Json::Value(static_cast<Json::Int64>(v.number));
    // JSON has no notation for NaN or infinity, so null stands in. Read back, a null limit counts
    // as absent and a null measured value becomes an empty text.
    if (!std::isfinite(v.number)) return Json::Value(Json::nullValue);
    return Json::Value(v.number);
}

Json::Value FailureJson(const FailureRef& f) {
    Json::Value j(Json::objectValue);
    j["phase"] = f.phase;
    j["measurement"] = f.measurement;
    j["text"] = f.text;
    return j;
}

Json::Value FailuresJson(const std::vector<FailureRef>& failures) {
    Json::Value j(Json::arrayValue);
    for (const FailureRef& f : failures) j.append(FailureJson(f));
    return j;
}

Json::Value MeasurementJson(const Measurement& m) {
    Json::Value j(Json::objectValue);
    j["value"] = ValueJson(m.value);
    j["units"] = m.units;
    // An absent limit leaves its key out, and the reader turns a missing key back into no limit.
    if (m.low) j["low"] = ValueJson(*m.low);
    if (m.high) j["high"] = ValueJson(*m.high);
    j["comparison"] = ComparisonName(m.comparison);
    j["outcome"] = OutcomeName(m.outcome);
    j["counted"] = m.counted;
    return j;
}

Json::Value PhaseJson(const PhaseRecord& p) {
    Json::Value j(Json::objectValue);
    j["name"] = p.name;
    j["outcome"] = OutcomeName(p.outcome);
    j["start_time_millis"] = Json::Int64(p.startTimeMillis);
    j["end_time_millis"] = Json::Int64(p.endTimeMillis);
    Json::Value measurements(Json::objectValue);
    // The name is the key, so names must be unique within a phase: a later measurement replaces an
    // earlier one of the same name. The order of the vector is not kept either.
    for (const Measurement& m : p.measurements) measurements[m.name] = MeasurementJson(m);
    j["measurements"] = std::move(measurements);
    return j;
}

Json::Value ReprintJson(const LabelReprint& p) {
    Json::Value j(Json::objectValue);
    j["time_millis"] = Json::Int64(p.timeMillis);
    j["reason"] = p.reason;
    j["printer"] = p.printer;
    j["jobs"] = p.jobs;
    j["state"] = p.state;
    j["message"] = p.message;
    return j;
}

Json::Value LineJson(const RecordLine& l) {
    Json::Value j(Json::objectValue);
    j["kind"] = l.kind;
    j["title"] = l.title;
    j["text"] = l.text;
    j["time_millis"] = Json::Int64(l.timeMillis);
    return j;
}

Json::Value RecordJson(const RunRecord& r) {
    Json::Value j(Json::objectValue);
    j["record_id"] = r.recordId;
    j["station_id"] = r.stationId;
    j["software_version"] = r.softwareVersion;
    // The first access with a new key creates the nested object; the same goes for report and
    // label below.
    j["template"]["name"] = r.templateName;
    j["template"]["sha256"] = r.templateSha256;
    j["mode"] = r.mode;
    j["socket"] = r.socket;
    j["serial"] = r.serial;
    j["mac"] = r.mac;
    j["uuid"] = r.uuid;
    j["model"] = r.model;
    // Left out when empty; a missing ip reads back as an empty text, so nothing is lost.
    if (!r.ip.empty()) j["ip"] = r.ip;
    j["firmware_before"] = r.firmwareBefore;
    j["firmware_after"] = r.firmwareAfter;
    j["cloud_id"] = r.cloudId;
    j["iccid"] = r.iccid;
    j["attempt"] = r.attempt;
    j["start_time_millis"] = Json::Int64(r.startTimeMillis);
    j["end_time_millis"] = Json::Int64(r.endTimeMillis);
    j["cycle_ms"] = Json::Int64(r.cycleMs);
    j["waits_ms"] = Json::Int64(r.waitsMs);
    j["outcome"] = OutcomeName(r.outcome);
    j["lost"] = r.lost;
    j["counted_failures"] = FailuresJson(r.countedFailures);
    j["uncounted_failures"] = FailuresJson(r.uncountedFailures);
    // A null here means no failure at all, which the reader tells apart from a failure whose texts
    // are empty.
    j["first_failure"] = r.firstFailure ? FailureJson(*r.firstFailure) : Json::Value(Json::nullValue);
    Json::Value phases(Json::arrayValue);
    for (const PhaseRecord& p : r.phases) phases.append(PhaseJson(p));
    j["phases"] = std::move(phases);
    j["report"]["result"] = r.report.result;
    j["report"]["message"] = r.report.message;
    j["report"]["attempts"] = r.report.attempts;
    j["label"]["printer"] = r.label.printer;
    j["label"]["jobs"] = r.label.jobs;
    j["label"]["state"] = r.label.state;
    j["label"]["reason"] = r.label.reason;
    j["label"]["message"] = r.label.message;
    // A label without reprints has no such key, and the reader gives an empty list for it.
    if (!r.label.reprints.empty()) {
        Json::Value reprints(Json::arrayValue);
        for (const LabelReprint& p : r.label.reprints) reprints.append(ReprintJson(p));
        j["label"]["reprints"] = std::move(reprints);
    }
    Json::Value lines(Json::arrayValue);
    for (const RecordLine& l : r.lines) lines.append(LineJson(l));
    j["lines"] = std::move(lines);
    return j;
}

// ---- reading ----
// A reader that remembers the first field of the wrong kind; missing fields keep the
// record's defaults, so an older record (or a newer one with more fields) still reads.
class Reader {
public:
    // Empty as long as each field read so far had the right kind. The methods do not stop at a
    // fault: they note it here, return a default and carry on, so the caller must check this
    // before using the result.
    std::string error;

    // `where` is the path in front of the key, with its dot, so "template." and "name" give
    // "template.name is not a text". `j` must be an object or null, because jsoncpp does not look
    // up members in other kinds of value; hence the isObject checks in the methods below.
    std::string Text(const Json::Value& j, const char* key, const std::string& where) {
        const Json::Value& v = j[key];
        if (v.isNull()) return {};
        // The comma runs Fail first and then returns the value on its right, a form used
        // throughout this class.
        if (!v.isString()) return Fail(where + key + " is not a text"), std::string();
        return v.asString();
    }
    int64_t Int(const Json::Value& j, const char* key, const std::string& where) {
        const Json::Value& v = j[key];
        if (v.isNull()) return 0;
        if (!v.isNumeric()) return Fail(where + key + " is not a number"), 0;
        // A number with a fraction loses it: 12.7 reads as 12.
        return v.isInt64() ? v.asInt64() : static_cast<int64_t>(v.asDouble());
    }
    bool Bool(const Json::Value& j, const char* key, bool fallback, const std::string& where) {
        const Json::Value& v = j[key];
        if (v.isNull()) return fallback;
        if (!v.isBool()) return Fail(where + key + " is not true or false"), fallback;
        return v.asBool();
    }
    // The fallback depends on the caller: a run without an outcome reads as RUNNING, a phase or a
    // measurement without one as PASS. An unknown name is an error, not a fallback that passes
    // unnoticed.
    Outcome OutcomeOf(const Json::Value& j, const char* key, Outcome fallback, const std::string& where) {
        const Json::Value& v = j[key];
        if (v.isNull()) return fallback;
        std::optional<Outcome> o = v.isString() ? OutcomeFromName(v.asString()) : std::nullopt;
        if (!o) return Fail(where + key + " is not an outcome (PASS, FAIL, ...)"), fallback;
        return *o;
    }
    // Null or missing gives nullopt without noting an error, so the caller decides what absence
    // means. A whole number that was written as an integer comes back as a double.
    std::optional<RecordValue> Value(const Json::Value& v, const std::string& where) {
        if (v.isNull()) return std::nullopt;
        if (v.isString()) return RecordValue::Text(v.asString());
        if (v.isNumeric()) return RecordValue::Number(v.asDouble());
        Fail(where + " is neither a number nor a text");
        return std::nullopt;
    }
    FailureRef Failure(const Json::Value& j, const std::string& where) {
        FailureRef f;
        if (!j.isObject()) return Fail(where + " is not an object"), f;
        f.phase = Text(j, "phase", where + ".");
        f.measurement = Text(j, "measurement", where + ".");
        f.text = Text(j, "text", where + ".");
        return f;
    }
    // Entries carry their index in the path, so a message can read "counted_failures[2].phase is
    // not a text".
    std::vector<FailureRef> Failures(const Json::Value& j, const char* key) {
        std::vector<FailureRef> out;
        const Json::Value& list = j[key];
        if (list.isNull()) return out;
        if (!list.isArray()) return Fail(std::string(key) + " is not a list"), out;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
            out.push_back(Failure(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
        return out;
    }
    Measurement MeasurementOf(const std::string& name, const Json::Value& j, const std::string& where) {
        Measurement m;
        m.name = name;
        if (!j.isObject()) return Fail(where + " is not an object"), m;
        // A missing value becomes an empty text, not the number 0, so it can't be taken for a
        // reading.
        m.value = Value(j["value"], where + ".value").value_or(RecordValue::Text({}));
        m.units = Text(j, "units", where + ".");
        m.low = Value(j["low"], where + ".low");
        m.high = Value(j["high"], where + ".high");
        const Json::Value& c = j["comparison"];
        if (!c.isNull()) {
            std::optional<Comparison> parsed = c.isString() ? ComparisonFromName(c.asString()) : std::nullopt;
            // None only fills the field here; the noted error makes RecordFromJson drop the whole
            // record.
            if (!parsed) Fail(where + ".comparison is not a comparison (NONE, GT, ...)");
            m.comparison = parsed.value_or(Comparison::None);
        }
        m.outcome = OutcomeOf(j, "outcome", Outcome::Pass, where + ".");
        m.counted = Bool(j, "counted", true, where + ".");
        return m;
    }
    PhaseRecord Phase(const Json::Value& j, const std::string& where) {
        PhaseRecord p;
        if (!j.isObject()) return Fail(where + " is not an object"), p;
        p.name = Text(j, "name", where + ".");
        p.outcome = OutcomeOf(j, "outcome", Outcome::Pass, where + ".");
        p.startTimeMillis = Int(j, "start_time_millis", where + ".");
        p.endTimeMillis = Int(j, "end_time_millis", where + ".");
        const Json::Value& ms = j["measurements"];
        if (ms.isNull()) return p;
        // The check must come before getMemberNames, which jsoncpp allows only on an object or
        // null.
        if (!ms.isObject()) return Fail(where + ".measurements is not an object"), p;
        // jsoncpp keeps an object's members sorted by name: so are the measurements read back.
        for (const std::string& name : ms.getMemberNames())
            p.measurements.push_back(MeasurementOf(name, ms[name], where + ".measurements." + name));
        return p;
    }
    RecordLine Line(const Json::Value& j, const std::string& where) {
        RecordLine l;
        if (!j.isObject()) return Fail(where + " is not an object"), l;
        l.kind = Text(j, "kind", where + ".");
        l.title = Text(j, "title", where + ".");
        l.text = Text(j, "text", where + ".");
        l.timeMillis = Int(j, "time_millis", where + ".");
        return l;
    }
    LabelReprint Reprint(const Json::Value& j, const std::string& where) {
        LabelReprint p;
        if (!j.isObject()) return Fail(where + " is not an object"), p;
        p.timeMillis = Int(j, "time_millis", where + ".");
        p.reason = Text(j, "reason", where + ".");
        p.printer = Text(j, "printer", where + ".");
        p.jobs = static_cast<int>(Int(j, "jobs", where + "."));
        p.state = Text(j, "state", where + ".");
        p.message = Text(j, "message", where + ".");
        return p;
    }
    // `read` gets an element and its path, such as "phases[0]". T appears only in the return type,
    // so callers have to name it.
    template <typename T, typename F>
    std::vector<T> List(const Json::Value& j, const char* key, F read) {
        std::vector<T> out;
        const Json::Value& list = j[key];
        if (list.isNull()) return out;
        if (!list.isArray()) return Fail(std::string(key) + " is not a list"), out;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
            out.push_back(read(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
        return out;
    }
    const Json::Value& Object(const Json::Value& j, const char* key) {
        static const Json::Value kEmpty(Json::objectValue);
        const Json::Value& v = j[key];
        if (v.isNull()) return kEmpty;
        if (!v.isObject()) return Fail(std::string(key) + " is not an object"), kEmpty;
        return v;
    }

    // Expects `j` to be an object, which RecordFromJson checks first. Fills `r` even after a
    // fault, so `r` counts only when `error` is still empty at the end.
    void Record(const Json::Value& j, RunRecord& r) {
        r.recordId = Text(j, "record_id", "");
        r.stationId = Text(j, "station_id", "");
        r.softwareVersion = Text(j, "software_version", "");
        const Json::Value& tmpl = Object(j, "template");
        r.templateName = Text(tmpl, "name", "template.");
        r.templateSha256 = Text(tmpl, "sha256", "template.");
        r.mode = Text(j, "mode", "");
        r.socket = static_cast<int>(Int(j, "socket", ""));
        r.serial = Text(j, "serial", "");
        r.mac = Text(j, "mac", "");
        r.uuid = Text(j, "uuid", "");
        r.model = Text(j, "model", "");
        r.ip = Text(j, "ip", "");
        r.firmwareBefore = Text(j, "firmware_before", "");
        r.firmwareAfter = Text(j, "firmware_after", "");
        r.cloudId = Text(j, "cloud_id", "");
        r.iccid = Text(j, "iccid", "");
        // Int would give 0 for a missing field, but attempts count from 1.
        r.attempt = j["attempt"].isNull() ? 1 : static_cast<int>(Int(j, "attempt", ""));
        r.startTimeMillis = Int(j, "start_time_millis", "");
        r.endTimeMillis = Int(j, "end_time_millis", "");
        r.cycleMs = Int(j, "cycle_ms", "");
        r.waitsMs = Int(j, "waits_ms", "");
        r.outcome = OutcomeOf(j, "outcome", Outcome::Running, "");
        r.lost = Bool(j, "lost", false, "");
        r.countedFailures = Failures(j, "counted_failures");
        r.uncountedFailures = Failures(j, "uncounted_failures");
        // Failure would report a null as not an object, so null and missing are sorted out before
        // the call.
        if (!j["first_failure"].isNull()) r.firstFailure = Failure(j["first_failure"], "first_failure");
        r.phases = List<PhaseRecord>(j, "phases", [this](const Json::Value& v, const std::string& w) { return Phase(v, w); });
        const Json::Value& report = Object(j, "report");
        r.report.result = Text(report, "result", "report.");
        r.report.message = Text(report, "message", "report.");
        r.report.attempts = static_cast<int>(Int(report, "attempts", "report."));
        const Json::Value& label = Object(j, "label");
        r.label.printer = Text(label, "printer", "label.");
        r.label.jobs = static_cast<int>(Int(label, "jobs", "label."));
        r.label.state = Text(label, "state", "label.");
        r.label.message = Text(label, "message", "label.");
        // A record without a reason gets one worked out from its state and message, so both must
        // be read before this point. If that yields nothing, the reason is empty. RecordJson
        // writes the key in each record, even when its text is empty, and an empty text is not
        // null, so it is kept as it stands.
        if (label["reason"].isNull()) {
            const std::optional<LabelReason> legacy = LegacyLabelReason(r.label.state, r.label.message);
            r.label.reason = legacy ? LabelReasonName(*legacy) : "";
        } else {
            r.label.reason = Text(label, "reason", "label.");
        }
        r.label.reprints = List<LabelReprint>(label, "reprints", [this](const Json::Value& v, const std::string& w) {
            // List knows only its own key, so the outer part of the path is added here:
            // "label.reprints[0].state".
            return Reprint(v, "label." + w);
        });
        r.lines = List<RecordLine>(j, "lines", [this](const Json::Value& v, const std::string& w) { return Line(v, w); });
    }

private:
    void Fail(const std::string& what) {
        // The first fault is kept and later ones are ignored, so the message names the earliest
        // field in reading order.
        if (error.empty()) error = what;
    }
};

// Built once, on the first call, and shared read-only after that.
const Json::StreamWriterBuilder& CompactWriter() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        // No indentation puts the whole record on one line.
        b["indentation"] = "";
        b["commentStyle"] = "None";
        b["emitUTF8"] = true;     // texts stay readable UTF-8; control characters are escaped
        b["precision"] = 17;      // every double reads back as the same double
        b["enableYAMLCompatibility"] = false;
        b["dropNullPlaceholders"] = false;
        return b;
    }();
    return builder;
}

}  // namespace

// The pointer refers to a string literal, so it stays valid and must not be freed.
const char* OutcomeName(Outcome outcome) {
    for (const OutcomeEntry& e : kOutcomes)
        if (e.outcome == outcome) return e.name;
    return "ERROR";
}

// The match is exact, case included: "PASS" is found, "pass" gives nullopt.
std::optional<Outcome> OutcomeFromName(const std::string& name) {
    for (const OutcomeEntry& e : kOutcomes)
        if (name == e.name) return e.outcome;
    return std::nullopt;
}

const char* ComparisonName(Comparison c) {
    for (const ComparisonEntry& e : kComparisons)
        if (e.comparison == c) return e.name;
    return "NONE";
}

std::optional<Comparison> ComparisonFromName(const std::string& name) {
    for (const ComparisonEntry& e : kComparisons)
        if (name == e.name) return e.comparison;
    return std::nullopt;
}

// The start decides: a run that goes past midnight belongs to the day it began.
std::string RunRecord::Day() const { return LocalDay(startTimeMillis); }

std::string LocalDay(int64_t millis) {
    // Floor division: a time before the epoch still falls on its own day.
    int64_t seconds = millis / 1000;
    // Division rounds toward zero, so -1 ms would give second 0 and, in UTC, 1970-01-01. The
    // remainder is -1, so the second becomes -1, which is 1969-12-31.
    if (millis % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time the C library can't convert gives an empty text, so callers may get a day that is not
    // a date.
    if (!localtime_r(&t, &local)) return {};
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

std::string RecordToJson(const RunRecord& record) {
    return Json::writeString(CompactWriter(), RecordJson(record));
}

// `record` changes only on success: on a false return it still holds what it held before. `error`
// may be null; when given, it is written only on failure.
bool RecordFromJson(const std::string& json, RunRecord& record, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parse_error;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &parse_error)) {
        if (error) *error = "not JSON: " + parse_error;
        return false;
    }
    if (!root.isObject()) {
        if (error) *error = "not a run record (a JSON object)";
        return false;
    }
    // Reading goes into a local record, because the Reader leaves a half-filled one behind when a
    // field is wrong.
    RunRecord parsed;
    Reader r;
    r.Record(root, parsed);
    if (!r.error.empty()) {
        if (error) *error = r.error;
        return false;
    }
    record = std::move(parsed);
    return true;
}

std::string NewRecordId() {
    std::array<unsigned char, 16> bytes{};
    size_t have = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal (EINTR), so the
    // loop goes on from `have` until all 16 are there.
    while (have < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
        if (n > 0) {
            have += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;  // no getrandom (an old kernel): the library's source below
        }
    }
    if (have < bytes.size()) {
        std::random_device device;
        // The fallback fills all 16 bytes anew, including those already obtained, and keeps the
        // low 8 bits of each number drawn.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    // The mask clears the high four bits before the version is set: 0xff becomes 0x4f. This must
    // come after the filling, or random bits would overwrite it.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    // Here just the top two bits are fixed, so 0xff becomes 0xbf and the first digit of the fourth
    // group is 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    // 32 hex digits and 4 dashes.
    id.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A dash before these bytes gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        // High half first, so the byte 0x3f becomes "3f".
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0f];
    }
    return id;
}

}  // namespace velmora
