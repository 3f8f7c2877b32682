/*
 * Turns a request's parameters into a status and a JSON body. An endpoint first checks what it was
 * given and answers 400 before the source is asked; then it queries the source and answers 503
 * with the source's reason if that fails. Only then does it build its JSON, which starts from the
 * checked filter except for a single run. Yields, throughput and distributions are computed here
 * from the fetched rows by the functions of dashboard_figures. LiveRun stands apart: it returns
 * bare event text and reports a failure through a pointer.
 */
#include "dashboard/dashboard_api.h"

#include <json/json.h>

#include <algorithm>
#include <map>
#include <utility>

#include "dashboard/dashboard_figures.h"

namespace velmora {
namespace {

std::string Write(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

ApiAnswer Ok(const Json::Value& v) { return {200, Write(v)}; }

// Echoes the filter as checked, not as sent, so the page sees which days the figures cover even
// when the request named none. Callers add their own keys to this object.
Json::Value FilterJson(const DashboardFilter& f) {
    Json::Value j;
    j["from"] = f.fromDay;
    j["to"] = f.toDay;
    j["station"] = f.station;
    j["template"] = f.templateName;
    return j;
}

// Starting from arrayValue matters for an empty list: it is written as [], where a default
// Json::Value would be null.
Json::Value Names(const std::vector<std::string>& names) {
    Json::Value j(Json::arrayValue);
    for (const std::string& n : names) j.append(n);
    return j;
}

// A missing number becomes JSON null, which keeps "no limit" apart from a limit of 0.
Json::Value OptionalNumber(const std::optional<double>& v) { return v ? Json::Value(*v) : Json::Value(); }

std::string RangeLabel(const DashboardFilter& f) {
    return f.fromDay == f.toDay ? f.fromDay : f.fromDay + ".." + f.toDay;
}

}  // namespace

// The source is held by reference and has to outlive this object. The day is held as a function
// and asked on each request, so it can change while the server runs.
DashboardApi::DashboardApi(DashboardSource& source, std::function<std::string()> today, std::string language)
    : source_(source), today_(std::move(today)), language_(std::move(language)) {}

// The reason goes through the JSON writer, so quotes or line breaks in it are escaped.
ApiAnswer DashboardApi::Refused(int status, const std::string& why) {
    Json::Value j;
    j["error"] = why;
    return {status, Write(j)};
}

ApiAnswer DashboardApi::Info(const RequestParams& params) {
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return Refused(400, f.error);
    const auto stations = source_.Stations(*f.value);
    const auto templates = source_.Templates(*f.value);
    // Both lists are fetched before either error is looked at, and the stations' error wins. The
    // values are dereferenced below, so an empty error has to mean that a value is there.
    for (const std::string* error : {&stations.error, &templates.error})
        if (!error->empty()) return Refused(503, *error);
    Json::Value j = FilterJson(*f.value);
    j["today"] = Today();
    j["language"] = language_;
    j["source"] = source_.Describe();
    j["stations"] = Names(*stations.value);
    j["templates"] = Names(*templates.value);
    return Ok(j);
}

namespace {

// The tiles' figures of some runs: the whole line's, or one station's.
Json::Value TilesJson(const DaySummary& s, const Throughput& t, bool withHours) {
    Json::Value j;
    j["runs"] = s.runs;
    j["running"] = s.running;
    j["units"] = s.units;
    j["passed"] = s.passed;
    j["failed"] = s.failed;
    j["first_pass_yield"] = s.firstPassYield;
    j["last_pass_yield"] = s.lastPassYield;
    // Turns the yield, a fraction, back into a count. The added 0.5 rounds: 2 of 3 units may come
    // back as 1.9999, which the cast alone would cut to 1.
    j["first_pass_units"] = static_cast<int>(s.firstPassYield * s.units + 0.5);
    j["last_pass_units"] = static_cast<int>(s.lastPassYield * s.units + 0.5);
    j["retests"] = s.retests;
    // A reference into j: what is set on tj below lands in j's "throughput" object.
    Json::Value& tj = j["throughput"];
    tj["cameras"] = t.cameras;
    tj["cycle_ms"] = Json::Int64(t.cycleMs);
    tj["waits_ms"] = Json::Int64(t.waitsMs);
    tj["per_hour"] = t.perHour;
    tj["limit_per_hour"] = t.limitPerHour;
    // Without hours the key is left out altogether, not written as an empty list.
    if (!withHours) return j;
    tj["hours"] = Json::Value(Json::arrayValue);
    for (const Throughput::Hour& h : t.hours) {
        Json::Value hj;
        hj["start_ms"] = Json::Int64(h.startMillis);
        hj["cameras"] = h.cameras;
        hj["limit_per_hour"] = h.limitPerHour;
        tj["hours"].append(hj);
    }
    return j;
}

}  // namespace

// The line's figures and the station rows come from one fetch of the runs, so they describe the
// same set.
ApiAnswer DashboardApi::Summary(const RequestParams& params) {
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return Refused(400, f.error);
    const auto runs = source_.Runs(*f.value);
    if (runs.failed()) return Refused(503, runs.error);
    const std::string label = RangeLabel(*f.value);
    Json::Value j = FilterJson(*f.value);
    const Json::Value line = TilesJson(SummarizeRuns(label, *runs.value), ThroughputOf(*runs.value), true);
    // Lifts the line's figures to the top level, beside the filter's keys; a station's row carries
    // the same figures inside "stations".
    for (const std::string& key : line.getMemberNames()) j[key] = line[key];
    // A row per station when the runs are of several.
    j["stations"] = Json::Value(Json::arrayValue);
    const std::map<std::string, std::vector<DashboardRun>> stations = RunsByStation(*runs.value);
    // With a single station its row would only repeat the line's figures, so the list stays empty.
    if (stations.size() > 1)
        for (const auto& [station, its] : stations) {
            Json::Value row = TilesJson(SummarizeRuns(label, its), ThroughputOf(its), false);
            row["station_id"] = station;
            j["stations"].append(row);
        }
    return Ok(j);
}

ApiAnswer DashboardApi::Pareto(const RequestParams& params) {
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return Refused(400, f.error);
    const auto runs = source_.Runs(*f.value);
    if (runs.failed()) return Refused(503, runs.error);
    // The summary comes first because its failures decide which rows the Pareto has and in what
    // order; the runs only add the split by measurement.
    const DaySummary s = SummarizeRuns(RangeLabel(*f.value), *runs.value);
    Json::Value j = FilterJson(*f.value);
    j["failed"] = s.failed;
    j["rows"] = Json::Value(Json::arrayValue);
    for (const ParetoRow& row : FirstFailurePareto(s, *runs.value)) {
        Json::Value r;
        r["phase"] = row.phase.phase;
        r["runs"] = row.phase.runs;
        r["share"] = row.phase.share;
        r["cumulative"] = row.phase.cumulative;
        r["measurements"] = Json::Value(Json::arrayValue);
        for (const ParetoRow::ByMeasurement& m : row.measurements) {
            Json::Value mj;
            mj["name"] = m.measurement;
            mj["runs"] = m.runs;
            r["measurements"].append(mj);
        }
        j["rows"].append(r);
    }
    return Ok(j);
}

// The source does the filtering and paging here, and "more" tells the page whether to offer a next
// one.
ApiAnswer DashboardApi::Runs(const RequestParams& params) {
    const Checked<RunsQuery> q = CheckRunsQuery(params, Today());
    if (!q.value) return Refused(400, q.error);
    const auto page = source_.ListRuns(*q.value);
    if (page.failed()) return Refused(503, page.error);
    Json::Value j = FilterJson(q.value->filter);
    j["serial"] = q.value->serial;
    // An empty text stands for "any outcome".
    j["outcome"] = q.value->outcome ? OutcomeName(*q.value->outcome) : "";
    j["page"] = q.value->page;
    j["per_page"] = q.value->perPage;
    j["more"] = page.value->more;
    j["runs"] = Json::Value(Json::arrayValue);
    for (const RunRow& r : page.value->runs) {
        Json::Value rj;
        rj["record_id"] = r.recordId;
        rj["station_id"] = r.stationId;
        rj["template"] = r.templateName;
        rj["serial"] = r.serial;
        rj["start_ms"] = Json::Int64(r.startTimeMillis);
        rj["end_ms"] = Json::Int64(r.endTimeMillis);
        rj["outcome"] = OutcomeName(r.outcome);
        rj["attempt"] = r.attempt;
        rj["first_failure_phase"] = r.firstFailurePhase;
        j["runs"].append(rj);
    }
    return Ok(j);
}

ApiAnswer DashboardApi::Run(const std::string& recordId, const RequestParams& params) {
    if (!IsRecordId(recordId)) return Refused(400, "a run is named by its record id (a UUID in lower-case hex)");
    // Only lang and token are let through. With both given the size is 2 against a count of 2; a
    // further station= makes it 3 against 2 and is refused.
    if (params.size() > params.count("lang") + params.count("token")) return Refused(400, "a run takes no parameters");
    const auto record = source_.Record(recordId);
    if (record.failed()) return Refused(503, record.error);
    // No value without a failure means that the source was read and has no such run, hence 404 and
    // not 503.
    if (!record.value) return Refused(404, "no run with the record id " + recordId);
    return {200, RecordToJson(*record.value)};
}

ApiAnswer DashboardApi::MeasurementNames(const RequestParams& params) {
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return Refused(400, f.error);
    const auto names = source_.MeasurementNames(*f.value);
    if (names.failed()) return Refused(503, names.error);
    Json::Value j = FilterJson(*f.value);
    j["names"] = Names(*names.value);
    // The cycle time is put in front of the source's names, so the list has an entry even when no
    // measurement was recorded.
    j["names"].insert(0, kCycleTimeName);
    return Ok(j);
}

ApiAnswer DashboardApi::Measurement(const std::string& name, const RequestParams& params) {
    if (!IsMeasurementName(name))
        return Refused(400, "a measurement is named <phase>.<what> (letters, digits, '_', '-', '.'; at most 80)");
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return Refused(400, f.error);
    // A valid name without samples is no error: Distribute then gives a count of 0 and no bins,
    // and the answer is still 200.
    const auto samples = source_.Samples(*f.value, name);
    if (samples.failed()) return Refused(503, samples.error);
    const Distribution d = Distribute(*samples.value);
    Json::Value j = FilterJson(*f.value);
    j["name"] = name;
    j["units"] = d.units;
    j["count"] = d.count;
    j["mean"] = d.mean;
    j["stddev"] = d.stddev;
    j["min"] = d.min;
    j["max"] = d.max;
    j["low"] = OptionalNumber(d.low);
    j["high"] = OptionalNumber(d.high);
    j["cpk"] = OptionalNumber(d.cpk);
    // Bin i starts at bin_start + i * bin_width; the page needs just these two numbers and the
    // counts.
    j["bin_start"] = d.binStart;
    j["bin_width"] = d.binWidth;
    j["bins"] = Json::Value(Json::arrayValue);
    for (int n : d.bins) j["bins"].append(n);
    return Ok(j);
}

// The whole filter is checked, so a bad value in another filter parameter refuses the request too.
// An empty station passes and means any.
Checked<std::string> DashboardApi::CheckEventsStation(const RequestParams& params) {
    const Checked<DashboardFilter> f = CheckFilter(params, Today());
    if (!f.value) return {std::nullopt, f.error};
    return {f.value->station, {}};
}

// An empty result has two meanings, told apart by `error`. It is written only on a failure, so the
// caller has to pass it in empty.
std::string DashboardApi::LiveRun(const std::string& station, std::string* error) {
    const auto latest = source_.LatestRun(station);
    if (latest.failed()) {
        *error = latest.error;
        return {};
    }
    if (!latest.value) return {};
    const RunRecord& r = *latest.value;
    Json::Value j;
    j["record_id"] = r.recordId;
    j["station_id"] = r.stationId;
    j["serial"] = r.serial;
    j["template"] = r.templateName;
    j["outcome"] = OutcomeName(r.outcome);
    j["start_ms"] = Json::Int64(r.startTimeMillis);
    j["end_ms"] = Json::Int64(r.endTimeMillis);
    // The last phase recorded is where the run stands. A run that has just begun may have none,
    // and back() must not be called on an empty list.
    j["phase"] = r.phases.empty() ? "" : r.phases.back().name;
    j["phase_outcome"] = r.phases.empty() ? "" : OutcomeName(r.phases.back().outcome);
    // The lines as they arrive; the last ones only, so an event stays small.
    constexpr size_t kLiveLines = 40;
    j["lines"] = Json::Value(Json::arrayValue);
    // With 100 lines this starts at index 60, with 12 at 0. The comparison comes first because the
    // unsigned subtraction would wrap around for fewer than 40.
    for (size_t i = r.lines.size() > kLiveLines ? r.lines.size() - kLiveLines : 0; i < r.lines.size(); ++i) {
        Json::Value l;
        l["kind"] = r.lines[i].kind;
        l["title"] = r.lines[i].title;
        l["text"] = r.lines[i].text;
        l["time_ms"] = Json::Int64(r.lines[i].timeMillis);
        j["lines"].append(l);
    }
    return Write(j);
}

}  // namespace velmora
