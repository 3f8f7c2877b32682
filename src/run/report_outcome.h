#pragma once
// What a report's answer means for the camera, the same for a report in a run and for a kept
// report sent again later: reported, already known to the server, or not reported (and why).
// An answer "already reported" for a camera whose report last failed on the network means that
// report did arrive (the server stored it and its answer was lost): the camera is reported.
#include <string>
#include <string_view>

#include "server/factory_service.h"

namespace velmora {

enum class ReportOutcome {
    Reported,       // newly bound, or the earlier lost answer's report
    Repeat,         // the server knew the camera already
    Unreachable,    // no answer (transport failure)
    TokenRejected,  // the server no longer accepts the token
    Refused,        // the server said no
};

struct JudgedReport {
    ReportOutcome outcome = ReportOutcome::Unreachable;
    int code = 0;         // the server's code of a refusal
    std::string message;  // the server's message of a refusal
    // The server knew the camera, but only because the earlier report's answer was lost.
    bool lostAnswer = false;

    bool Done() const { return outcome == ReportOutcome::Reported || outcome == ReportOutcome::Repeat; }
};

// `earlier_record` is the result of the camera's last test-log record ("失败[000000004]"), empty
// when it has none.
JudgedReport JudgeReport(const FactoryReply& reply, std::string_view earlier_record);

// True for a record of a report that failed on the network ("[000000004]", any language).
bool IsUnreachableRecord(std::string_view record);

// The test-log record of the outcome, in the station's language: "成功[000000000]",
// "重复[000000003]", "失败[000000004]", "失败[<code>]".
std::string ReportRecordText(const JudgedReport& judged);

}  // namespace velmora
