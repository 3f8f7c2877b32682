#pragma once
// RunRecorder: fills one camera's RunRecord as the run goes, from what the sequencer and its
// steps report (phases entered and done, measurements with their limits, fail lines counted or
// not, the report and the label), and keeps it in the ResultSink at the start, at the end of
// every phase and at the end. Owned by the sequencer; everything runs on the station thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "results/label_reason.h"
#include "results/run_record.h"
#include "run/phase_table.h"

namespace velmora {

class CDeviceBase;
class ResultSink;

// What the record says about the station, set once.
struct RecordStation {
    std::string stationId;        // deploy.ini StationId, or the host name
    std::string softwareVersion;  // the program's version
    int socket = 0;               // the test socket the runs are made in
};

class RunRecorder {
public:
    // `now` gives milliseconds since the Unix epoch (the station's clock in tests).
    RunRecorder(ResultSink* sink, RecordStation station, std::function<int64_t()> now);

    void SetSink(ResultSink* sink) { sink_ = sink; }
    // What keeping the record failed with, once per run, for the run's one fail line.
    void SetKeepFailed(std::function<void(const std::string& reason)> failed) { keepFailed_ = std::move(failed); }

    // A camera's run begins (the login phase): a fresh record with a new id, kept at once.
    void Begin(const CDeviceBase& device, bool autoVideo, const std::string& templateName,
               const std::string& templatePath);
    bool Active() const { return active_; }
    const RunRecord& Record() const { return record_; }

    // The walk entered `phase`: the walked phase before it is done (and kept).
    void EnterWalked(Phase phase);
    // A walked phase found nothing to do (no report asked for, no label printed...).
    void Skip(Phase phase);
    // Beside-phases (video, sd, wifi, mobile): started and ended by their own events. End with
    // no outcome takes it from the phase's failures.
    void BeginBeside(Phase phase);
    void EndBeside(Phase phase, std::optional<Outcome> outcome = std::nullopt);
    // Lines written while a beside-phase's answer is handled belong to it (see LinePhase).
    void SetLinePhase(std::optional<Phase> phase) { linePhase_ = phase; }
    std::optional<Phase> LinePhase() const { return linePhase_; }

    void Measure(Phase phase, Measurement m);
    // An information line as written. A fail line is a failure of the phase it belongs to,
    // counted when `counted` (failCount grew for it).
    void Line(const std::string& kind, const std::string& title, const std::string& text, bool counted);

    void SetReport(const std::string& result, const std::string& message);
    // The label phase's result: its state ("printed", "failed", "skipped", "not_printed"), why,
    // and the record's fixed English message. A record that ends without one says NotReached.
    void SetLabel(const std::string& state, LabelReason reason, const std::string& message,
                  const std::string& printer = {});
    // The run waited on one of its specified waits for `ms`.
    void AddWait(int64_t ms) { if (active_) record_.waitsMs += ms; }

    // The camera was lost or the run could not go on: the record ends as ERROR.
    void MarkError(const std::string& why);
    // The camera's connection ended during its run: ERROR, and the record says it was lost.
    void MarkLost(const std::string& why);
    // The end line was written. The record is complete once no check beside the walk is open.
    void EndLine(const CDeviceBase* device);
    bool EndLineWritten() const { return endLine_; }
    bool BesideOpen() const;
    // Ends the record and keeps it; the recorder is idle again. After the end line the run is
    // judged from its failures, whatever ends it; before it, a release is ERROR (the camera is
    // lost) and a stop ABORTED (ERROR when the run had already failed to go on). Phases still
    // open end as ERROR.
    enum class RunEnd { Completed, Stopped, Released };
    RunRecord Finish(const CDeviceBase* device, RunEnd how);

private:
    PhaseRecord* Open(Phase phase);
    PhaseRecord* Find(Phase phase);
    void Close(PhaseRecord& phase, std::optional<Outcome> outcome);
    Phase Attributed() const;
    void TakeDevice(const CDeviceBase& device);
    void Keep();

    ResultSink* sink_;
    RecordStation station_;
    std::function<int64_t()> now_;
    std::function<void(const std::string&)> keepFailed_;
    RunRecord record_;
    bool active_ = false;
    bool endLine_ = false;
    bool keepFailedSaid_ = false;
    std::optional<Phase> walked_;     // the walked phase open now
    std::optional<Phase> linePhase_;  // beside-phase whose answer is being handled
    std::string errorWhy_;
};

// The exit code of a headless --test run from its record: 0 PASS with nothing left over, 5 PASS
// with warnings (uncounted fail lines, label not printed), 1 FAIL, 3 ERROR or ABORTED.
int ExitCodeFor(const RunRecord& record);

// The hex SHA-256 of a file, empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace velmora
