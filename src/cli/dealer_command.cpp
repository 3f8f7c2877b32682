/*
 * Registers the dealer login command and carries it out. Parsing fills a shared argument record;
 * the action then starts the application on the chosen workspace, takes one line of standard input
 * as the password and submits it with the account. The outcome text goes to standard output, while
 * start-up errors and notices go to standard error.
 */
#include "cli/dealer_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "app/ini_settings.h"
#include "cli/command_line.h"
#include "cli/startup_plan.h"
#include "station/dealer_console.h"

namespace velmora {

namespace {

int DealerLogin(const std::string& workspace, const std::string& account) {
    CVelmoraApp app;
    std::string error;
    if (!app.Init(MakeStartupPlan(workspace), &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    for (const std::string& notice : app.startupNotices) std::fprintf(stderr, "velmora: %s\n", notice.c_str());
    std::string typed;
    std::getline(std::cin, typed);
    // getline removes only the newline, so input with CRLF endings would otherwise leave a
    // carriage return as the last character of the password.
    if (!typed.empty() && typed.back() == '\r') typed.pop_back();
    const LockedSecret password = LockedSecret::Take(typed);

    CIniSettings ini(app.ws.DataDir + "config.ini");
    DealerState dealer;
    TerminalLoginView view(stdout);
    const LoginOutcome outcome = SubmitQuietDealerLogin(app, dealer, ini, view, account, password);
    std::printf("dealer %s: %s\n", account.c_str(), DealerOutcomeText(outcome));
    return outcome == LoginOutcome::LoggedIn ? kExitOk : kExitFailed;
}

struct DealerArgs {
    std::string workspace;
    std::string account;
};

}  // namespace

void AddDealerCommand(CommandLine& line) {
    // The action's lambda holds a share of this record, so the fields the parser writes into
    // outlive this function.
    auto a = std::make_shared<DealerArgs>();
    CLI::App* group = line.AddCommand(line.root(), "dealer", "the dealer account");
    CLI::App* login = line.AddCommand(*group, "login",
                                      "log in and remember the account (password on standard input)",
                                      [a] { return DealerLogin(a->workspace, a->account); });
    login->add_option("ACCOUNT", a->account, "the dealer account")->required();
    CommandLine::AddWorkspaceOption(login, &a->workspace);
}

}  // namespace velmora
