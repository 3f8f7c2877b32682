#pragma once
// RunRecord: one camera's run kept as data. The engine fills it from the steps' own results
// (never from the display lines); the results store keeps it, the verdict object carries it,
// and every report of the line (list, show, export, summary) reads it. The JSON field names
// are a published format: tools outside the station read them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A run's, a phase's or a measurement's outcome. Running is only ever seen in the store, for a
// run that has started and not ended (a station that is testing, or one that was killed).
enum class Outcome { Pass, Fail, Skip, Error, Aborted, Running };
const char* OutcomeName(Outcome outcome);                 // "PASS", "FAIL", ... "RUNNING"
std::optional<Outcome> OutcomeFromName(const std::string& name);

// A measured value or a limit: a number, or a text (a firmware version).
struct RecordValue {
    bool isNumber = false;
    double number = 0;
    std::string text;
    static RecordValue Number(double n) { return {true, n, {}}; }
    static RecordValue Text(std::string t) { return {false, 0, std::move(t)}; }
};

// How a value was judged against its limits. None: kept for reference, not judged.
//   GT  low < x      GE  low <= x      LT  x < high     LE  x <= high
//   GTLT low < x < high                GELE low <= x <= high
//   EQ  x == low (a text or a number)
enum class Comparison { None, Gt, Ge, Lt, Le, GtLt, GeLe, Eq };
const char* ComparisonName(Comparison c);  // "NONE", "GT", ... "EQ"
std::optional<Comparison> ComparisonFromName(const std::string& name);

struct Measurement {
    std::string name;  // "<phase>.<what>": "wifi.link_quality", "sd1.total_mb", "firmware.version"
    RecordValue value;
    std::string units;  // "%", "MB", "dBm", "" ...
    std::optional<RecordValue> low;
    std::optional<RecordValue> high;
    Comparison comparison = Comparison::None;
    Outcome outcome = Outcome::Pass;  // Pass or Fail
    bool counted = true;              // a failure counts against the camera (failCount)
};

struct PhaseRecord {
    std::string name;  // the phase table's stable ASCII id: "login", "video", "wifi", ...
    Outcome outcome = Outcome::Pass;  // Pass, Fail, Skip or Error
    int64_t startTimeMillis = 0;      // milliseconds since the Unix epoch
    int64_t endTimeMillis = 0;        // 0 while the phase runs
    std::vector<Measurement> measurements;
};

// A failed check: where it was and what the operator read.
struct FailureRef {
    std::string phase;
    std::string measurement;  // empty when the check has no measured value
    std::string text;         // the fail line as written ("title text")
};

// One information line as the run wrote it.
struct RecordLine {
    std::string kind;  // "pass", "fail", "banner", "plain" (InfoKindName)
    std::string title;
    std::string text;
    int64_t timeMillis = 0;
};

struct ReportResult {
    std::string result;  // the nine-digit result code of the test log; empty: not reported
    std::string message;
    int attempts = 0;
};

// A label printed again after the run ("velmora label reprint"), with why.
struct LabelReprint {
    int64_t timeMillis = 0;
    std::string reason;   // the operator's reason, as given
    std::string printer;  // the queue the job went to
    int jobs = 0;         // jobs the printer completed
    std::string state;    // "printed" or "failed"
    std::string message;  // the failure line when it failed
};

struct LabelResult {
    std::string printer;  // the queue or file the job went to; empty: not printed
    int jobs = 0;
    std::string state;    // "printed", "failed", "skipped", "not_printed" ("" before the label phase)
    std::string message;
    std::vector<LabelReprint> reprints = {};  // JSON "label.reprints", only when there are some
    // Why, as a LabelReason code ("printed", "printer_paused", "not_reached"...; LabelReasonName).
    // A record written before the code existed reads with the code its state and message tell
    // (LegacyLabelReason), else none. A newer station's code is kept as it is.
    std::string reason = {};
};

struct RunRecord {
    std::string recordId;  // a UUID (version 4), made at start
    std::string stationId;  // deploy.ini StationId, default the host name
    std::string softwareVersion;
    std::string templateName;
    std::string templateSha256;  // of the template file as loaded, hex
    std::string mode;            // "manual" | "auto"
    int socket = 0;              // the test socket (0 while a station has one)
    std::string serial, mac, uuid, model;
    // The address the camera was tested at (after any re-addressing); JSON "ip", written when
    // known.
    std::string ip;
    std::string firmwareBefore, firmwareAfter;
    std::string cloudId, iccid;
    int attempt = 1;  // 1 + the earlier records of this serial with this template
    int64_t startTimeMillis = 0;
    int64_t endTimeMillis = 0;  // 0 while running
    int64_t cycleMs = 0;        // end - start
    int64_t waitsMs = 0;        // the part of the cycle the specified waits account for
    Outcome outcome = Outcome::Running;
    // The camera's connection ended in the middle of its run (unplugged, powered off): the run
    // could not go on (outcome ERROR), and nothing was reported or printed for it after that.
    // Records written before the field existed read as false.
    bool lost = false;
    std::vector<FailureRef> countedFailures;
    std::vector<FailureRef> uncountedFailures;
    std::optional<FailureRef> firstFailure;
    std::vector<PhaseRecord> phases;
    ReportResult report;
    LabelResult label;
    std::vector<RecordLine> lines;

    bool Finished() const { return outcome != Outcome::Running; }
    // The local day of the start, "YYYY-MM-DD" (how the store and the summaries group runs).
    std::string Day() const;
};

// The record as one JSON object (the published field names), compact, UTF-8.
std::string RecordToJson(const RunRecord& record);
// Reads what RecordToJson wrote. False with a reason on malformed input; unknown fields are
// ignored so an older station reads a newer record.
// A phase's measurements come back sorted by name (JSON objects keep no order in jsoncpp, and
// RecordToJson writes them sorted too); names are unique within a phase.
bool RecordFromJson(const std::string& json, RunRecord& record, std::string* error = nullptr);

// The local day of a time in milliseconds since the Unix epoch, "YYYY-MM-DD".
std::string LocalDay(int64_t millis);

// A fresh random UUID, version 4, lower-case hex with dashes.
std::string NewRecordId();

}  // namespace velmora
