#pragma once
// The dealer login without a dialog. The window's login dialog opens with the
// remembered account filled in; headless, that account is submitted as it stands, so a station
// run by automation is logged in exactly when an operator would be by pressing OK.
#include <cstdio>
#include <string>

#include "server/dealer_login.h"
#include "server/dealer_state.h"
#include "app/ini_settings.h"
#include "app/velmora_app.h"

namespace velmora {

// Questions are answered No (nobody is there to confirm a switch of account); messages are
// printed as "caption: text".
class TerminalLoginView final : public LoginView {
public:
    explicit TerminalLoginView(std::FILE* out) : out_(out) {}
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

private:
    std::FILE* out_;
};

// Logs in with the remembered account (when there is one) and prints the outcome, the app
// name and link, and the dealer's cloud-ID pool. Leaving without a login restores the
// built-in app name and link, as leaving the dialog does.
LoginOutcome HeadlessDealerLogin(CVelmoraApp& app, DealerState& dealer, std::FILE* out);

// One login with the factory client's diagnostics off (they would interleave raw answer bodies
// with the printed lines), and the outcome in words.
LoginOutcome SubmitQuietDealerLogin(CVelmoraApp& app, DealerState& dealer, CIniSettings& ini, LoginView& view,
                                    const std::string& account, std::string_view password);
const char* DealerOutcomeText(LoginOutcome outcome);

}  // namespace velmora
