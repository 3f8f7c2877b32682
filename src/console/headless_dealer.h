#pragma once
// The dealer login of the station without a window. The window's login dialog opens with the
// remembered account filled in; headless, that account is submitted as it stands, so a station
// run by automation is logged in exactly when an operator would be by pressing OK.
#include <cstdio>

#include "command_line.h"
#include "dealer_login.h"
#include "dealer_state.h"
#include "velmora_app.h"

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

// velmora dealer login ACCOUNT [--workspace DIR]: reads the password from the first line of
// standard input (never from the command line, where other users could read it), logs in and,
// on success, remembers the account as the login dialog does.
void AddDealerCommand(CommandLine& line);

}  // namespace velmora
