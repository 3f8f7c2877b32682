// The reports of the results store. They open the store for reading only: a station may be
// writing it at the same time, and only the station recovers or sets aside a store.
#include "cli/results_command.h"

#include "cli/command_line.h"
#include "cli/line_store_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/file_util.h"
#include "app/velmora_app.h"
#include "app/workspace.h"
#include "cli/startup_plan.h"
#include "app/ini_settings.h"
#include "app/language.h"
#include "app/test_log.h"
#include "results/results_export.h"
#include "results/results_store.h"
#include "run/report_retry.h"
#include "server/dealer_login.h"
#include "server/factory_service.h"

namespace velmora {
namespace {

// One object serves every verb: the parser writes into it and the chosen verb reads only the
// fields its own options fill. `day`, for example, belongs to both list and summary.
struct ResultsArgs {
    std::string workspace;
    std::string day, serial, outcome, templateName;
    // The help text of --limit repeats this default, as that of --format does for `format`, so
    // change both together.
    int limit = 50;
    std::string key;
    bool json = false;
    std::string format = "jsonl";
    std::string since, until;
};

// ---- the options' checks, in the station's wording ----

CLI::Validator OutcomeWord() {
    // CLI11 takes an empty return as acceptance and any other text as the error message. The value
    // comes by reference so that it can be rewritten, which takes effect under transform() but not
    // under check().
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::string upper = value;
            // The lambda takes unsigned char because toupper is undefined for negative values,
            // which a plain char holds for non-ASCII bytes.
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            // SKIP is refused by name, whatever OutcomeFromName makes of it. `value` still has the
            // user's spelling at this point, so the message quotes what was typed.
            if (!OutcomeFromName(upper) || upper == "SKIP")
                return "wants PASS, FAIL, ERROR, ABORTED or RUNNING, not '" + value + "'";
            value = upper;
            return {};
        },
        "");
}

// Runs while the command line is parsed, so list and summary hand the day on without testing it
// again. An option left out is not checked and stays empty, which summary reads as today.
CLI::Validator DayWord() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return IsDayText(value) ? std::string() : "wants a day as YYYY-MM-DD, not '" + value + "'";
        },
        "");
}

// ExportRuns dereferences the result of ParseLocalTime without testing it. That holds only because
// this check, using the same parser, has already turned away text it cannot read.
CLI::Validator TimeWord() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return ParseLocalTime(value) ? std::string()
                                         : "wants a local time as YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not '" + value + "'";
        },
        "");
}

// Unlike the outcome, the format must be typed in lower case. ExportRuns writes jsonl for whatever
// is neither csv nor openhtf, so a new format needs a branch there as well as a word here.
CLI::Validator FormatWord() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return value == "jsonl" || value == "csv" || value == "openhtf"
                       ? std::string()
                       : "wants jsonl, csv or openhtf, not '" + value + "'";
        },
        "");
}

// ---- the store ----

Workspace OpenWorkspace(const std::string& option) {
    // InitLanguage is enough to know the workspace and creates nothing, which suits verbs that
    // only read. RetryReports also needs the deploy settings and therefore calls Init.
    CVelmoraApp app;
    app.InitLanguage(MakeStartupPlan(option));
    return app.ws;
}

// The workspace's store opened for reading; null when there is none or it cannot be read,
// after saying so. `exit_code` is what the command then returns.
std::unique_ptr<ResultsStore> OpenStore(const std::string& workspace, int empty_exit, int* exit_code) {
    // Looking for the file first separates a station that has not tested yet from a store that
    // cannot be read. The caller picks the exit code for the first case: kExitOk for list, export
    // and summary, kExitFailed for show. `exit_code` is written only when null is returned.
    const std::string path = ResultsStorePath(OpenWorkspace(workspace));
    if (!FileExists(path)) {
        std::fprintf(stderr, "velmora: no runs recorded yet (no results store at %s)\n", path.c_str());
        *exit_code = empty_exit;
        return nullptr;
    }
    // Read-only and without the integrity check, with a shorter busy timeout than RetryReports
    // uses: 2000 ms against 5000.
    auto store = std::make_unique<ResultsStore>(path, ResultsStore::Options{.busyTimeoutMs = 2000, .checkIntegrity = false,
                                                                            .readOnly = true});
    // The constructor does not hand back a failure, so Usable() has to be asked before the first
    // query; Opened() then supplies the text to print.
    if (!store->Usable()) {
        std::fprintf(stderr, "velmora: %s\n", store->Opened().c_str());
        *exit_code = kExitFailed;
        return nullptr;
    }
    return store;
}

// ---- text layout ----

// Columns as a terminal shows them: CJK characters take two.
size_t DisplayWidth(const std::string& text) {
    // Decodes UTF-8 by hand, one character per round. For 黑, bytes E9 BB 91, the length is 3 and
    // the lead byte gives 9; the next two bytes make it 0x27B and then 0x9ED1, which lies in a
    // wide range and adds 2.
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        // The mask strips the length bits from the lead byte: 0x1f for two bytes, 0x0f for three,
        // 0x07 for four.
        unsigned cp = len == 1 ? c : c & (0x7f >> len);
        // The bound on i + k keeps a character cut off at the end of the text from being read past
        // it; the step by `len` then ends the outer loop.
        for (int k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3f);
        // Blocks whose characters fill two terminal cells. The gap after 0xff60 matters: fullwidth
        // Ａ (U+FF21) counts two, halfwidth ｱ (U+FF71) one.
        const bool wide = (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) ||
                          (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
                          (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
                          (cp >= 0xffe0 && cp <= 0xffe6) || cp >= 0x20000;
        width += wide ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return width;
}

// Two passes, since the first row cannot be padded before the last one is measured. The padding is
// built by hand because printf field widths count bytes, which would push rows with CJK text out
// of line.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length. One push is enough because i rises by one at a time.
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The subtraction cannot wrap below zero, as widths[i] is the maximum over this same
            // column. A 4-column cell in a 7-column-wide column gets 7 - 4 + 2 = 5 spaces.
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        // Empty last cells leave padding behind, which is cut here. For a blank line the search
        // gives npos, npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
}

// Tenths of a second: 12340 ms becomes "12.3". Even the extreme int64_t values need only 19
// characters, so the buffer is large enough.
std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
    return text;
}

// Takes a fraction, not a percentage: 0.953 becomes "95.3 %".
std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", share * 100);
    return text;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// ---- the verbs ----

int ListRuns(const ResultsArgs& a) {
    int exit_code = kExitOk;
    std::unique_ptr<ResultsStore> store = OpenStore(a.workspace, kExitOk, &exit_code);
    if (!store) return exit_code;
    // The fields are filled by position, and day and serial are both strings, so reordering
    // RunFilter would swap them without a compile error. The outcome starts as nullopt, meaning no
    // filter on it.
    RunFilter filter{a.day, a.serial, std::nullopt, a.templateName, a.limit};
    // OutcomeWord has already accepted the word and put it in capitals, so the lookup succeeds
    // here.
    if (!a.outcome.empty()) filter.outcome = OutcomeFromName(a.outcome);
    const std::vector<RunRow> rows = store->List(filter);
    // Has to come before the test for empty rows, or a failed query would be reported as "no runs
    // match" with a successful exit.
    if (!store->LastError().empty()) {
        std::fprintf(stderr, "velmora: %s\n", store->LastError().c_str());
        return kExitFailed;
    }
    if (rows.empty()) {
        std::printf("%s\n", store->TotalRuns() == 0 ? "no runs recorded yet" : "no runs match");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> table = {
        {"START", "SERIAL", "TEMPLATE", "ATTEMPT", "OUTCOME", "FIRST FAILURE", "CYCLE S", "RECORD"}};
    // A run still going has no end time to subtract from, hence the dash for its cycle. The eight
    // characters of the record id are enough to type into `results show`, which takes the start of
    // an id.
    for (const RunRow& r : rows)
        table.push_back({FormatLocalTime(r.startTimeMillis), r.serial, r.templateName, std::to_string(r.attempt),
                         OutcomeName(r.outcome), OrDash(r.firstFailurePhase),
                         r.outcome == Outcome::Running ? "-" : Seconds(r.endTimeMillis - r.startTimeMillis),
                         r.recordId.substr(0, 8)});
    PrintTable(table);
    // A full page is the only hint that older runs were left out, so the note also appears when
    // exactly `limit` runs match. With limit 0 it is never printed.
    if (a.limit > 0 && static_cast<int>(rows.size()) == a.limit)
        std::printf("(the last %d runs; --limit 0 lists them all)\n", a.limit);
    return kExitOk;
}

void PrintRecord(const RunRecord& r) {
    // Values that may be missing turn into a dash here, so each label keeps its row. An end time
    // of 0 means the run has not ended. The firmware shows an arrow only when the later version is
    // known and differs: 1.0 then 1.1 prints "1.0 -> 1.1", 1.0 twice prints "1.0".
    std::vector<std::vector<std::string>> head = {
        {"record", r.recordId},
        {"serial", r.serial},
        {"outcome", std::string(OutcomeName(r.outcome)) + (r.lost ? " (the camera was lost)" : "")},
        {"template", r.templateName + (r.templateSha256.empty() ? "" : " (sha256 " + r.templateSha256.substr(0, 12) + ")")},
        {"attempt", std::to_string(r.attempt)},
        {"station", r.stationId + " (velmora " + r.softwareVersion + ", " + OrDash(r.mode) + ", socket " +
                        std::to_string(r.socket) + ")"},
        {"model", OrDash(r.model)},
        {"mac", OrDash(r.mac)},
        {"uuid", OrDash(r.uuid)},
        {"firmware", OrDash(r.firmwareBefore) + (r.firmwareAfter.empty() || r.firmwareAfter == r.firmwareBefore
                                                     ? ""
                                                     : " -> " + r.firmwareAfter)},
        {"cloud id", OrDash(r.cloudId)},
        {"iccid", OrDash(r.iccid)},
        {"start", FormatLocalTime(r.startTimeMillis)},
        {"end", r.endTimeMillis ? FormatLocalTime(r.endTimeMillis) : "-"},
        {"cycle", Seconds(r.cycleMs) + " s (waits " + Seconds(r.waitsMs) + " s)"},
        {"first failure", r.firstFailure ? r.firstFailure->phase + ": " + r.firstFailure->text : "-"},
        {"report", r.report.result.empty() ? "-"
                                           : r.report.result + " " + r.report.message + " (" +
                                                 std::to_string(r.report.attempts) + " attempt(s))"},
        {"label", r.label.state.empty() ? "-"
                                        : r.label.state + (r.label.printer.empty() ? "" : " on " + r.label.printer) +
                                              ", " + std::to_string(r.label.jobs) + " job(s)" +
                                              (r.label.message.empty() ? "" : ": " + r.label.message)},
    };
    PrintTable(head);
    for (const LabelReprint& p : r.label.reprints)
        std::printf("label reprinted %s: %s on %s, %d job(s), reason: %s%s\n", FormatLocalTime(p.timeMillis).c_str(),
                    p.state.c_str(), OrDash(p.printer).c_str(), p.jobs, p.reason.c_str(),
                    p.message.empty() ? "" : ("; " + p.message).c_str());
    for (const FailureRef& f : r.countedFailures) std::printf("failed: %s: %s\n", f.phase.c_str(), f.text.c_str());
    for (const FailureRef& f : r.uncountedFailures)
        std::printf("failed, not counted: %s: %s\n", f.phase.c_str(), f.text.c_str());
    std::printf("\nphases:\n");
    // Phases and their measurements go into one table so that their columns line up. The third
    // column holds a phase's start or a measurement's value, the fourth its duration or limit.
    std::vector<std::vector<std::string>> phases;
    for (const PhaseRecord& p : r.phases) {
        // substr(11) drops the date and the separator, leaving the time of day. It depends on
        // FormatLocalTime putting exactly 11 characters in front of the time; a text shorter than
        // that would throw std::out_of_range.
        phases.push_back({"  " + p.name, OutcomeName(p.outcome), FormatLocalTime(p.startTimeMillis).substr(11),
                          p.endTimeMillis ? Seconds(p.endTimeMillis - p.startTimeMillis) + " s" : "running", ""});
        for (const Measurement& m : p.measurements) {
            const std::string value = FormatRecordValue(m.value) + (m.units.empty() ? "" : " " + m.units);
            // An empty limit text means there is nothing to compare the value with, and the row
            // says "(kept)" instead.
            const std::string limit = LimitText(m);
            phases.push_back({"    " + m.name, OutcomeName(m.outcome), value, limit.empty() ? "(kept)" : limit,
                              m.counted ? "" : "not counted"});
        }
    }
    PrintTable(phases);
}

int ShowRun(const ResultsArgs& a) {
    int exit_code = kExitOk;
    // The user asked for one particular run, so a missing store is a failure here, while list,
    // export and summary treat it as an empty answer.
    std::unique_ptr<ResultsStore> store = OpenStore(a.workspace, kExitFailed, &exit_code);
    if (!store) return exit_code;
    // The key may be a record id, the start of one or a serial number. Find sorts that out and
    // explains in `error` why it has no record.
    const FindResult found = store->Find(a.key);
    if (!found.record) {
        std::fprintf(stderr, "velmora: %s\n", found.error.c_str());
        return kExitFailed;
    }
    if (a.json)
        std::printf("%s\n", RecordToJson(*found.record).c_str());
    else
        PrintRecord(*found.record);
    return kExitOk;
}

// The start of the local day after the one starting at `day_start`.
int64_t NextDay(int64_t day_start) {
    // Goes through the calendar instead of adding 24 hours, because a local day lasts 23 or 25
    // hours when the clocks change.
    const std::time_t t = static_cast<std::time_t>(day_start / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    // mktime normalises a day past the end of the month: January 31 becomes January 32, which it
    // turns into February 1.
    local.tm_mday += 1;
    // -1 makes mktime work out daylight saving for the new day. Keeping the flag of the old day
    // would put the result an hour off after a clock change.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000;
}

int ExportRuns(const ResultsArgs& a) {
    int exit_code = kExitOk;
    std::unique_ptr<ResultsStore> store = OpenStore(a.workspace, kExitOk, &exit_code);
    if (!store) return exit_code;
    // Without --since or --until the range stays open on that side.
    int64_t since = INT64_MIN, until = INT64_MAX;
    if (!a.since.empty()) since = *ParseLocalTime(a.since);
    if (!a.until.empty()) {
        bool whole_day = false;
        // The flag tells a bare date from a time with seconds. `--until 2024-05-06` moves the
        // bound to the start of May 7, and `--until 2024-05-06T10:00:00` moves it to 10:00:01, so
        // a run started at 10:00:00.400 is still inside.
        until = *ParseLocalTime(a.until, &whole_day);
        until = whole_day ? NextDay(until) : until + 1000;  // the day, or the second, included
    }
    // Written before the first run, so a CSV export without runs still has its header.
    if (a.format == "csv") std::fputs(CsvHeader().c_str(), stdout);
    int written = 0;
    // Records are written one at a time as the store delivers them, so the export is not gathered
    // in memory. The JSON formats get their line end here; CsvRows may return several rows and its
    // text goes out unchanged.
    const bool ok = store->Export(since, until, [&](const RunRecord& r) {
        const std::string text = a.format == "csv"       ? CsvRows(r)
                                 : a.format == "openhtf" ? OpenHtfJson(r) + "\n"
                                                         : RecordToJson(r) + "\n";
        // Counts runs, not output lines, which differ for CSV.
        ++written;
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    });
    if (!ok) {
        std::fprintf(stderr, "velmora: %s\n", store->LastError().c_str());
        return kExitFailed;
    }
    // Output is buffered, so a full disk may show only at the flush. ferror also catches an error
    // left by an earlier write, such as the CSV header.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "velmora: the export could not be written: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    // Sent to standard error so that a program reading the export never finds this sentence among
    // the records.
    if (written == 0) std::fprintf(stderr, "velmora: no runs in that time\n");
    return kExitOk;
}

int SummarizeRuns(const ResultsArgs& a) {
    int exit_code = kExitOk;
    std::unique_ptr<ResultsStore> store = OpenStore(a.workspace, kExitOk, &exit_code);
    if (!store) return exit_code;
    // LocalDay takes milliseconds, while time() gives seconds.
    const std::string day = a.day.empty() ? LocalDay(static_cast<int64_t>(std::time(nullptr)) * 1000) : a.day;
    const DaySummary s = store->Summary(day);
    if (!store->LastError().empty()) {
        std::fprintf(stderr, "velmora: %s\n", store->LastError().c_str());
        return kExitFailed;
    }
    // Running tests are counted apart from finished ones, so both must be zero before the day
    // counts as empty.
    if (s.runs == 0 && s.running == 0) {
        std::printf("no runs on %s\n", day.c_str());
        return kExitOk;
    }
    // The summary carries yields as fractions, so the unit counts are worked back from them.
    // Adding 0.5 before the cast rounds: 0.29 * 100 is 28.999... in floating point and would
    // otherwise be cut to 28.
    const int first = static_cast<int>(s.firstPassYield * s.units + 0.5);
    const int last = static_cast<int>(s.lastPassYield * s.units + 0.5);
    PrintTable({
        {"day", day},
        {"runs", std::to_string(s.runs) + (s.running ? " (and " + std::to_string(s.running) + " running)" : "")},
        {"units", std::to_string(s.units)},
        {"passed", std::to_string(s.passed)},
        {"failed", std::to_string(s.failed)},
        {"first-pass yield", Percent(s.firstPassYield) + " (" + std::to_string(first) + " of " + std::to_string(s.units) + " units)"},
        {"last-pass yield", Percent(s.lastPassYield) + " (" + std::to_string(last) + " of " + std::to_string(s.units) + " units)"},
        {"retests", std::to_string(s.retests)},
    });
    if (s.failures.empty()) return kExitOk;
    std::printf("\nfailures by the first failed phase:\n");
    std::vector<std::vector<std::string>> table = {{"  PHASE", "RUNS", "SHARE", "CUMULATIVE"}};
    for (const FailureShare& f : s.failures)
        table.push_back({"  " + f.phase, std::to_string(f.runs), Percent(f.share), Percent(f.cumulative)});
    PrintTable(table);
    return kExitOk;
}

// Every kept report sent again with the remembered dealer account. The store is opened beside a
// station that may be running: nothing of its runs is recovered or moved.
int RetryReports(const ResultsArgs& a) {
    CVelmoraApp app;
    std::string error;
    if (!app.Init(MakeStartupPlan(a.workspace), &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    // Having no store is a normal state here: nothing was recorded, so nothing can be waiting, and
    // the command succeeds.
    const std::string path = ResultsStorePath(app.ws);
    if (!FileExists(path)) {
        std::printf("no reports kept (no results store at %s)\n", path.c_str());
        return kExitOk;
    }
    // Opened for writing, unlike in OpenStore, and with `recover` off because the runs in progress
    // may belong to a station that is still working.
    ResultsStore store(path, ResultsStore::Options{.busyTimeoutMs = 5000, .checkIntegrity = false, .readOnly = false,
                                                   .recover = false});
    if (!store.Usable()) {
        std::fprintf(stderr, "velmora: %s\n", store.Opened().c_str());
        return kExitFailed;
    }
    FactoryEndpoint endpoint = FactoryEndpointFrom(app.deploy);
    endpoint.diagnostics = nullptr;  // raw answers would mix with the lines
    const std::unique_ptr<FactoryService> service = MakeFactoryService(endpoint);
    CTestLog log(app.ws.TestLogDir, {});
    // The log is given the word for success in every language, not just the one in use now.
    log.SetSuccessWords(CLanguage::Instance().TextsInEveryLanguage("Success"));
    // Starts without a login; the account remembered in config.ini is passed along for that.
    DealerState dealer;
    const RetrySummary summary =
        RetryPendingReports(store, *service, dealer, ReadRememberedAccount(CIniSettings(app.ws.DataDir + "config.ini")),
                            log, [](const std::string& text) { std::printf("%s\n", text.c_str()); });
    // `error` stands for a retry that could not be carried through as a whole. Single reports that
    // fail again are counted in `failed` and handled below.
    if (!summary.error.empty()) {
        std::fprintf(stderr, "velmora: %d kept report(s) not sent: %s\n", summary.kept, summary.error.c_str());
        return kExitFailed;
    }
    if (summary.kept == 0) {
        std::printf("no reports kept\n");
        return kExitOk;
    }
    // With 5 kept, 3 done and 2 failed this prints "3 of 5 kept report(s) done, 2 still kept" and
    // the command exits with kExitFailed, so a script can tell that it has to run again.
    std::printf("%d of %d kept report(s) done, %d still kept\n", summary.done, summary.kept, summary.failed);
    return summary.failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddResultsCommand(CommandLine& line) {
    // The options keep references into this object and the handlers run after this function has
    // returned. Each handler therefore captures the shared pointer by value, which keeps the
    // object alive; a local variable would dangle.
    auto a = std::make_shared<ResultsArgs>();
    CLI::App* group = line.AddCommand(line.root(), "results", "the run records of the results store");

    CLI::App* list = line.AddCommand(*group, "list", "list the runs, oldest first", [a] { return ListRuns(*a); });
    list->add_option("--day", a->day, "only the runs of this local day")->type_name("YYYY-MM-DD")->check(DayWord());
    list->add_option("--serial", a->serial, "only the runs of this serial number")->type_name("SERIAL");
    list->add_option("--outcome", a->outcome, "only the runs with this outcome")
        ->type_name("PASS|FAIL|ERROR|ABORTED|RUNNING")
        ->transform(OutcomeWord());  // a transform: the word is stored in capitals
    list->add_option("--template", a->templateName, "only the runs of this template")->type_name("NAME");
    list->add_option("--limit", a->limit, "the most recent N runs (default 50; 0: all)")
        ->type_name("N")
        ->check(CommandLine::WholeNumber(0, 100000000));
    CommandLine::AddWorkspaceOption(list, &a->workspace);

    CLI::App* show = line.AddCommand(*group, "show", "print one run: its phases and measurements with their limits",
                                     [a] { return ShowRun(*a); });
    show->add_option("ID|SERIAL", a->key, "a record id (or its start), or a serial number (its latest run)")->required();
    show->add_flag("--json", a->json, "print the record as JSON");
    CommandLine::AddWorkspaceOption(show, &a->workspace);

    CLI::App* exp = line.AddCommand(*group, "export", "write the runs to standard output, in start order",
                                    [a] { return ExportRuns(*a); });
    exp->add_option("--format", a->format, "jsonl (the records), csv (one row a measurement) or openhtf (default jsonl)")
        ->type_name("jsonl|csv|openhtf")
        ->check(FormatWord());
    exp->add_option("--since", a->since, "only runs that started at or after this local time")
        ->type_name("T")
        ->check(TimeWord());
    exp->add_option("--until", a->until, "only runs that started up to this local day or second")
        ->type_name("T")
        ->check(TimeWord());
    CommandLine::AddWorkspaceOption(exp, &a->workspace);

    CLI::App* summary = line.AddCommand(*group, "summary", "the day's runs, units, yields, retests and failures",
                                        [a] { return SummarizeRuns(*a); });
    summary->add_option("--day", a->day, "the local day (default today)")->type_name("YYYY-MM-DD")->check(DayWord());
    CommandLine::AddWorkspaceOption(summary, &a->workspace);

    CLI::App* retry = line.AddCommand(*group, "retry-reports",
                                      "send every kept report that did not reach the factory server again",
                                      [a] { return RetryReports(*a); });
    CommandLine::AddWorkspaceOption(retry, &a->workspace);

    // These verbs hang under the same `results` group but bring their own options; they do not
    // share `a`.
    AddLineStoreCommands(line, *group);
}

}  // namespace velmora
