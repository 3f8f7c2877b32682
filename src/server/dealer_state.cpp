#include "server/dealer_state.h"

#include "server/dealer_login.h"
#include "server/factory_answer.h"

namespace velmora {

int RefreshDealerToken(const FactoryEndpoint& endpoint, DealerState& dealer) {
    if (dealer.account.empty() || dealer.password.empty()) return -1;
    std::string answer;
    int rc = CFactoryClient(endpoint, dealer).Login(dealer.account, dealer.password.Open(), answer);
    LoginAnswer reply;
    if (rc == 0) reply = ReadLoginAnswer(answer);
    if (rc != 0 || !reply.envelope.success) {
        if (dealer.reloginCount < 4) {
            ++dealer.reloginCount;
            RefreshDealerToken(endpoint, dealer);
            return 0;
        }
        return -1;
    }
    dealer.accessToken = reply.accessToken;
    return 0;
}

}  // namespace velmora
