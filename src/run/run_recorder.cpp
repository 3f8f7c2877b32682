#include "run/run_recorder.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "device/device_base.h"
#include "results/result_sink.h"

namespace velmora {

namespace {

std::string LineText(const std::string& title, const std::string& text) {
    if (title.empty()) return text;
    if (text.empty()) return title;
    return title + " " + text;
}

}  // namespace

RunRecorder::RunRecorder(ResultSink* sink, RecordStation station, std::function<int64_t()> now)
    : sink_(sink), station_(std::move(station)), now_(std::move(now)) {}

void RunRecorder::Begin(const CDeviceBase& device, bool autoVideo, const std::string& templateName,
                        const std::string& templatePath) {
    record_ = RunRecord{};
    record_.recordId = NewRecordId();
    record_.stationId = station_.stationId;
    record_.softwareVersion = station_.softwareVersion;
    record_.templateName = templateName;
    record_.templateSha256 = FileSha256(templatePath);
    record_.mode = autoVideo ? "auto" : "manual";
    record_.socket = station_.socket;
    record_.serial = device.serial;
    record_.firmwareBefore = device.firmware;
    TakeDevice(device);
    record_.attempt = 1 + (sink_ ? sink_->CountRuns(record_.serial, templateName) : 0);
    record_.startTimeMillis = now_();
    record_.outcome = Outcome::Running;
    active_ = true;
    endLine_ = false;
    keepFailedSaid_ = false;
    walked_.reset();
    linePhase_.reset();
    errorWhy_.clear();
    Open(Phase::Login);
    walked_ = Phase::Login;
    Keep();
}

PhaseRecord* RunRecorder::Find(Phase phase) {
    const std::string id(PhaseId(phase));
    for (auto it = record_.phases.rbegin(); it != record_.phases.rend(); ++it)
        if (it->name == id) return &*it;
    return nullptr;
}

PhaseRecord* RunRecorder::Open(Phase phase) {
    if (PhaseRecord* existing = Find(phase)) {
        // A phase entered again (the label after its WiFi wait) goes on in the same entry.
        if (existing->endTimeMillis == 0) return existing;
    }
    PhaseRecord p;
    p.name = std::string(PhaseId(phase));
    p.startTimeMillis = now_();
    record_.phases.push_back(std::move(p));
    return &record_.phases.back();
}

void RunRecorder::Close(PhaseRecord& phase, std::optional<Outcome> outcome) {
    if (phase.endTimeMillis != 0) return;
    phase.endTimeMillis = std::max(now_(), phase.startTimeMillis);
    if (outcome) {
        phase.outcome = *outcome;
        return;
    }
    auto failed_here = [&](const FailureRef& f) { return f.phase == phase.name; };
    const bool failed = std::any_of(record_.countedFailures.begin(), record_.countedFailures.end(), failed_here) ||
                        std::any_of(record_.uncountedFailures.begin(), record_.uncountedFailures.end(), failed_here) ||
                        std::any_of(phase.measurements.begin(), phase.measurements.end(),
                                    [](const Measurement& m) { return m.outcome == Outcome::Fail; });
    phase.outcome = failed ? Outcome::Fail : Outcome::Pass;
}

void RunRecorder::EnterWalked(Phase phase) {
    if (!active_ || !RowOf(phase).recorded) return;
    if (walked_ && *walked_ != phase) {
        if (PhaseRecord* before = Find(*walked_)) Close(*before, std::nullopt);
    }
    Open(phase);
    walked_ = phase;
    Keep();
}

void RunRecorder::Skip(Phase phase) {
    if (!active_) return;
    if (PhaseRecord* p = Open(phase)) Close(*p, Outcome::Skip);
    if (walked_ == phase) walked_.reset();
    Keep();
}

void RunRecorder::BeginBeside(Phase phase) {
    if (!active_) return;
    Open(phase);
}

void RunRecorder::EndBeside(Phase phase, std::optional<Outcome> outcome) {
    if (!active_) return;
    PhaseRecord* p = Find(phase);
    if (!p || p->endTimeMillis != 0) return;
    Close(*p, outcome);
    Keep();
}

Phase RunRecorder::Attributed() const {
    if (linePhase_) return *linePhase_;
    return walked_ ? *walked_ : Phase::Login;
}

void RunRecorder::Measure(Phase phase, Measurement m) {
    if (!active_) return;
    PhaseRecord* p = Find(phase);
    if (!p) p = Open(phase);
    // A value measured again (a retried query) replaces the earlier one.
    auto same = std::find_if(p->measurements.begin(), p->measurements.end(),
                             [&](const Measurement& x) { return x.name == m.name; });
    if (same != p->measurements.end())
        *same = std::move(m);
    else
        p->measurements.push_back(std::move(m));
}

void RunRecorder::Line(const std::string& kind, const std::string& title, const std::string& text, bool counted) {
    if (!active_) return;
    record_.lines.push_back({kind, title, text, now_()});
    if (kind != "fail") return;
    const Phase phase = Attributed();
    FailureRef f;
    f.phase = std::string(PhaseId(phase));
    f.text = LineText(title, text);
    // The failed measurement of the phase that this line reports (the last one not yet told).
    if (PhaseRecord* p = Find(phase)) {
        for (auto it = p->measurements.rbegin(); it != p->measurements.rend(); ++it) {
            if (it->outcome != Outcome::Fail) continue;
            const bool told = std::any_of(record_.countedFailures.begin(), record_.countedFailures.end(),
                                          [&](const FailureRef& r) { return r.measurement == it->name; }) ||
                              std::any_of(record_.uncountedFailures.begin(), record_.uncountedFailures.end(),
                                          [&](const FailureRef& r) { return r.measurement == it->name; });
            if (!told) {
                f.measurement = it->name;
                it->counted = counted;
                break;
            }
        }
    }
    (counted ? record_.countedFailures : record_.uncountedFailures).push_back(f);
}

void RunRecorder::SetReport(const std::string& result, const std::string& message) {
    if (!active_) return;
    record_.report.result = result;
    record_.report.message = message;
    ++record_.report.attempts;
}

void RunRecorder::SetLabel(const std::string& state, LabelReason reason, const std::string& message,
                           const std::string& printer) {
    if (!active_) return;
    record_.label.state = state;
    record_.label.reason = LabelReasonName(reason);
    record_.label.message = message;
    if (!printer.empty()) record_.label.printer = printer;
    if (state == "printed") ++record_.label.jobs;
}

void RunRecorder::MarkError(const std::string& why) {
    if (active_ && errorWhy_.empty()) errorWhy_ = why;
}

void RunRecorder::MarkLost(const std::string& why) {
    if (!active_) return;
    record_.lost = true;
    MarkError(why);
}

bool RunRecorder::BesideOpen() const {
    return std::any_of(record_.phases.begin(), record_.phases.end(),
                       [](const PhaseRecord& p) { return p.endTimeMillis == 0; });
}

void RunRecorder::EndLine(const CDeviceBase* device) {
    if (!active_) return;
    endLine_ = true;
    if (walked_) {
        if (PhaseRecord* p = Find(*walked_)) Close(*p, std::nullopt);
        walked_.reset();
    }
    if (device) TakeDevice(*device);
    Keep();
}

RunRecord RunRecorder::Finish(const CDeviceBase* device, RunEnd how) {
    if (!active_) return record_;
    if (device) TakeDevice(*device);
    // Before its end line, a released camera is lost and a stopped run is aborted (unless it had
    // already failed to go on); after it, the run is judged whatever ends it.
    if (how == RunEnd::Released && !endLine_) MarkError("the camera was released before the end of its test");
    const bool aborted = how == RunEnd::Stopped && !endLine_ && errorWhy_.empty();
    for (PhaseRecord& p : record_.phases) {
        if (p.endTimeMillis != 0) continue;
        // A phase still open at the end had no answer before the run was over.
        Close(p, Outcome::Error);
        if (endLine_) record_.uncountedFailures.push_back({p.name, {}, "no answer before the end of the run"});
    }
    if (aborted)
        record_.outcome = Outcome::Aborted;
    else if (!errorWhy_.empty())
        record_.outcome = Outcome::Error;
    else
        record_.outcome = record_.countedFailures.empty() ? Outcome::Pass : Outcome::Fail;
    if (!record_.countedFailures.empty())
        record_.firstFailure = record_.countedFailures.front();
    else if (!record_.uncountedFailures.empty())
        record_.firstFailure = record_.uncountedFailures.front();
    else if (!errorWhy_.empty())
        record_.firstFailure = FailureRef{record_.phases.empty() ? std::string() : record_.phases.back().name, {},
                                          errorWhy_};
    if (record_.label.reason.empty()) record_.label.reason = LabelReasonName(LabelReason::NotReached);
    record_.endTimeMillis = std::max(now_(), record_.startTimeMillis);
    record_.cycleMs = record_.endTimeMillis - record_.startTimeMillis;
    Keep();
    active_ = false;
    return record_;
}

void RunRecorder::TakeDevice(const CDeviceBase& d) {
    if (!d.mac.empty()) record_.mac = d.mac;
    if (!d.ip.empty()) record_.ip = d.ip;
    if (!d.uuid.empty()) record_.uuid = d.uuid;
    if (!d.model.empty()) record_.model = d.model;
    if (!d.cloudId.empty()) record_.cloudId = d.cloudId;
    if (!d.mobileStatus.SimNumber().empty()) record_.iccid = d.mobileStatus.SimNumber();
    if (!d.firmware.empty()) record_.firmwareAfter = d.firmware;
}

void RunRecorder::Keep() {
    if (!sink_) return;
    if (sink_->Write(record_)) return;
    if (keepFailedSaid_) return;
    keepFailedSaid_ = true;
    if (keepFailed_) keepFailed_(sink_->LastError());
}

int ExitCodeFor(const RunRecord& record) {
    switch (record.outcome) {
        case Outcome::Pass: {
            const bool label_missing = record.label.state == "failed" || record.label.state == "not_printed";
            return record.uncountedFailures.empty() && !label_missing ? 0 : 5;
        }
        case Outcome::Fail: return 1;
        default: return 3;
    }
}

std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    if (sodium_init() < 0) return {};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buf),
                                  static_cast<unsigned long long>(in.gcount()));
        if (!in) break;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

}  // namespace velmora
