#include "run/report_retry.h"

#include "app/language.h"
#include "app/test_log.h"
#include "results/results_store.h"
#include "run/device_reporter.h"
#include "run/report_outcome.h"
#include "server/factory_answer.h"
#include "server/factory_service.h"

namespace velmora {
namespace {

using namespace report_text;

std::string T(std::string_view key, std::string_view fallback) { return GetText(key, fallback); }

// Logs `dealer` in with the remembered account; empty when logged in, else why not.
std::string LogIn(FactoryService& service, DealerState& dealer, const RememberedAccount& remembered) {
    if (dealer.LoggedIn()) return {};
    if (remembered.passwordUnreadable) return T(kDealerPasswordUnreadableKey, kDealerPasswordUnreadable);
    if (remembered.account.empty() || remembered.password.empty()) return T(kNoDealerKey, kNoDealer);
    const FactoryReply reply = service.Login(remembered.account, remembered.password);
    if (reply.rc != 0) return T(kNetworkKey, kNetwork);
    const LoginAnswer answer = ReadLoginAnswer(reply.body);
    if (!answer.envelope.success || answer.accessToken.empty())
        return T(kDealerLoginFailedKey, kDealerLoginFailed) + "[" + answer.envelope.message + "]";
    dealer.account = remembered.account;
    dealer.password = remembered.password;
    dealer.openId = answer.openId;
    dealer.accessToken = answer.accessToken;
    dealer.advanced = answer.advanced;
    return {};
}

JudgedReport Send(FactoryService& service, DealerState& dealer, const PendingReport& kept) {
    const ReportRequest request{kept.model, kept.cloudId, kept.uuid, kept.serial, kept.iccid};
    JudgedReport judged = JudgeReport(service.Report(dealer, request), kept.result);
    if (judged.outcome != ReportOutcome::TokenRejected) return judged;
    // A token the server no longer takes is renewed once, as in a run.
    DealerState renewed = dealer;
    if (service.RenewToken(renewed) != 0) return judged;
    dealer.accessToken = renewed.accessToken;
    dealer.reloginCount = renewed.reloginCount;
    return JudgeReport(service.Report(dealer, request), kept.result);
}

std::string Why(const JudgedReport& judged) {
    if (judged.outcome == ReportOutcome::Unreachable) return T(kNetworkKey, kNetwork);
    return "[" + judged.message + "]";
}

}  // namespace

RetrySummary RetryPendingReports(ResultsStore& store, FactoryService& service, DealerState& dealer,
                                 const RememberedAccount& remembered, CTestLog& log,
                                 const std::function<void(const std::string& line)>& say) {
    RetrySummary summary;
    const std::vector<PendingReport> kept = store.PendingReports();
    if (!store.LastError().empty()) {
        summary.error = store.LastError();
        return summary;
    }
    summary.kept = static_cast<int>(kept.size());
    if (kept.empty()) return summary;
    summary.error = LogIn(service, dealer, remembered);
    if (!summary.error.empty()) {
        summary.failed = summary.kept;
        return summary;
    }
    const std::string failed = T(kFailedKey, kFailed);
    for (const PendingReport& r : kept) {
        const JudgedReport judged = Send(service, dealer, r);
        if (!judged.Done()) {
            ++summary.failed;
            store.NotePendingAttempt(r.serial, Why(judged));
            say(r.serial + ": " + failed + Why(judged));
            continue;
        }
        ++summary.done;
        const std::string name = r.templateName;
        log.SetTemplateSource([name] { return name; });
        log.WriteTestRecord(r.serial, r.mac, r.uuid, r.cloudId, r.sim, r.model, ReportRecordText(judged));
        store.DropPendingReport(r.serial);
        say(r.serial + ": " +
            (judged.outcome == ReportOutcome::Reported ? T(kSuccessKey, kSuccess) : T(kRepeatedKey, kRepeated)));
    }
    return summary;
}

}  // namespace velmora
