#pragma once
// The dealer's login state for the run, and the app name/link pair the labels use.
#include <string>

#include "app/sealed_secret.h"

namespace velmora {

struct DealerState {
    std::string account;      // set after a successful login
    SealedSecret password;    // for the silent re-login; never printed or logged
    std::string openId;       // the dealer-binding command's `parter` value
    std::string accessToken;  // sent in the token header; never printed or logged
    bool advanced = false;    // allows the custom factory configuration options
    int reloginCount = 0;     // silent re-login retries made this run (never reset)

    bool LoggedIn() const { return !account.empty() && !accessToken.empty(); }
};

}  // namespace velmora
