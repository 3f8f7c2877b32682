#pragma once
// ResultSink: where the engine keeps its run records. The station's own store is SQLite in the
// workspace (ResultsStore); a shared line store can stand behind the same interface. Every call
// runs on the station thread and must be quick: a sink never blocks a test.
#include <string>

#include "results/run_record.h"

namespace velmora {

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
};

}  // namespace velmora
