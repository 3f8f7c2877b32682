#include "run/report_outcome.h"

#include "app/language.h"
#include "run/device_reporter.h"
#include "run/test_info.h"
#include "server/factory_answer.h"

namespace velmora {

bool IsUnreachableRecord(std::string_view record) {
    return record.find(TestResultCodeText(kResultUnreachable)) != std::string_view::npos;
}

JudgedReport JudgeReport(const FactoryReply& reply, std::string_view earlier_record) {
    JudgedReport judged;
    if (reply.rc != 0) return judged;
    const ReportAnswer answer = ReadReportAnswer(reply.body);
    if (answer.envelope.success) {
        judged.lostAnswer = !answer.bind && IsUnreachableRecord(earlier_record);
        judged.outcome = answer.bind || judged.lostAnswer ? ReportOutcome::Reported : ReportOutcome::Repeat;
        return judged;
    }
    judged.code = answer.envelope.code;
    judged.message = answer.envelope.message;
    judged.outcome = answer.envelope.TokenRejected() ? ReportOutcome::TokenRejected : ReportOutcome::Refused;
    return judged;
}

std::string ReportRecordText(const JudgedReport& judged) {
    using namespace report_text;
    const std::string failed = GetText(kFailedKey, kFailed);
    switch (judged.outcome) {
        case ReportOutcome::Reported: return GetText(kSuccessKey, kSuccess) + TestResultCodeText(kResultReported);
        case ReportOutcome::Repeat: return GetText(kRepeatKey, kRepeat) + TestResultCodeText(kResultRepeat);
        case ReportOutcome::Unreachable: return failed + TestResultCodeText(kResultUnreachable);
        case ReportOutcome::TokenRejected:
        case ReportOutcome::Refused: break;
    }
    return failed + "[" + std::to_string(judged.code) + "]";
}

}  // namespace velmora
