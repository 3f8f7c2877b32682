#pragma once
// ResultSink: where the engine keeps its run records. The station's own store is SQLite in the
// workspace (ResultsStore); a shared line store can stand behind the same interface. Every call
// runs on the station thread and must be quick: a sink never blocks a test.
#include <cstdint>
#include <string>
#include <vector>

#include "results/run_record.h"

namespace velmora {

// A camera's report that did not reach the factory server (the station was not logged in, the
// server could not be reached, the token was refused), kept to be sent again later. One a
// serial: a newer one replaces it.
struct PendingReport {
    std::string serial;
    std::string mac, uuid, cloudId, model;
    std::string sim;    // the first SIM card number (the test log's field)
    std::string iccid;  // the SIM number(s) the report sends
    std::string templateName;  // the template the camera was tested with (its test-log folder)
    std::string recordId;      // the run it belongs to
    std::string result;        // the test-log record the report got ("失败[000000004]"; may be empty)
    std::string reason;        // why it was not reported, as the operator read it
    int64_t keptMillis = 0;
    int attempts = 0;          // sends tried after it was kept
};

class ResultSink {
public:
    virtual ~ResultSink() = default;
    // Keeps the record (inserted at the run's start, replaced by record_id at the end of each
    // phase and at the end of the run), in one transaction. False when it could not be kept;
    // LastError() then says why in words an operator can act on ("disk full: ...").
    virtual bool Write(const RunRecord& record) = 0;
    // How many records of this serial and template the sink already holds (for `attempt`).
    virtual int CountRuns(const std::string& serial, const std::string& templateName) = 0;
    virtual std::string LastError() const = 0;

    // Reports kept to be sent again. A sink without them keeps nothing (false).
    virtual bool KeepPendingReport(const PendingReport& report) { (void)report; return false; }
    // Every kept report, oldest first.
    virtual std::vector<PendingReport> PendingReports() { return {}; }
    // The serial's report is no longer pending (reported, or known to the server).
    virtual bool DropPendingReport(const std::string& serial) { (void)serial; return false; }
};

}  // namespace velmora
