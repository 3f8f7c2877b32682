#pragma once
// Sending the kept reports again: every report that did not reach the factory server (the
// station was not logged in, the server could not be reached, the token was refused) is sent
// once more with the dealer's account. A report the server takes, or already knows, is done:
// its test-log record is written and it is no longer kept; any other stays kept with one more
// attempt. Blocking (one request after the other): run it where waiting is allowed (a command,
// a worker), never on the station thread.
#include <functional>
#include <string>

#include "server/dealer_login.h"
#include "server/dealer_state.h"

namespace velmora {

class CTestLog;
class FactoryService;
class ResultsStore;

struct RetrySummary {
    int kept = 0;    // reports kept before the retry
    int done = 0;    // reported or already known to the server: no longer kept
    int failed = 0;  // still kept
    std::string error;  // why nothing could be sent (the store, the login); empty otherwise
};

// `dealer` is logged in with `remembered` first when it is not (and stays logged in after);
// `log` gets each done report's record under the template its camera was tested with; `say`
// is told one line per report (serial and outcome, in the station's language).
RetrySummary RetryPendingReports(ResultsStore& store, FactoryService& service, DealerState& dealer,
                                 const RememberedAccount& remembered, CTestLog& log,
                                 const std::function<void(const std::string& line)>& say);

}  // namespace velmora
