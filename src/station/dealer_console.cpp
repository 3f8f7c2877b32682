#include "station/dealer_console.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "app/ini_settings.h"
#include "app/language.h"
#include "app/shown_text.h"

namespace velmora {
namespace {

const char* OutcomeTextOf(LoginOutcome o) {
    switch (o) {
        case LoginOutcome::LoggedIn: return "logged in";
        case LoginOutcome::SwitchDeclined: return "switch of account declined";
        case LoginOutcome::EmptyFields: return "account or password empty";
        case LoginOutcome::NetworkFailed: return "factory server not reachable";
        case LoginOutcome::Refused: return "refused by the factory server";
    }
    return "?";
}

// The diagnostics of the client would interleave raw answer bodies with the console's lines.
FactoryEndpoint QuietEndpoint(const DeploySettings& deploy) {
    FactoryEndpoint e = FactoryEndpointFrom(deploy);
    e.diagnostics = nullptr;
    return e;
}

void PrintPool(const FactoryEndpoint& endpoint, const DealerState& dealer, std::FILE* out) {
    CFactoryClient client(endpoint, dealer);
    std::string answer;
    if (client.ApplyAuthCode(answer, "", "", 0) != 0) {
        std::fprintf(out, "cloud-ID pool: not available (%s)\n", VisibleControls(answer).c_str());
        return;
    }
    PoolAnswer pool = ReadPoolAnswer(answer);
    if (!pool.envelope.success) {
        std::fprintf(out, "cloud-ID pool: not available (%s)\n", VisibleControls(pool.envelope.message).c_str());
        return;
    }
    std::fprintf(out, "cloud-ID pool: total %d, used %d, remaining %d\n", pool.total, pool.used,
                 pool.remaining());
}

}  // namespace

const char* DealerOutcomeText(LoginOutcome outcome) { return OutcomeTextOf(outcome); }

LoginOutcome SubmitQuietDealerLogin(CVelmoraApp& app, DealerState& dealer, CIniSettings& ini, LoginView& view,
                                    const std::string& account, std::string_view password) {
    const FactoryEndpoint endpoint = QuietEndpoint(app.deploy);
    LoginContext ctx{endpoint, dealer, app.appName, app.appLink, ini};
    return SubmitDealerLogin(ctx, view, account, password);
}

bool TerminalLoginView::AskYesNo(const std::string& caption, const std::string& text) {
    std::fprintf(out_, "%s -> No\n", VisibleControls(caption + ": " + text).c_str());
    return false;
}

void TerminalLoginView::ShowMessage(const std::string& caption, const std::string& text) {
    std::fprintf(out_, "%s\n", VisibleControls(caption + ": " + text).c_str());
}

LoginOutcome HeadlessDealerLogin(CVelmoraApp& app, DealerState& dealer, std::FILE* out) {
    CIniSettings ini(app.ws.DataDir + "config.ini");
    const RememberedAccount remembered = ReadRememberedAccount(ini);
    if (remembered.account.empty()) {
        app.RestoreAppIdentity();
        std::fprintf(out, "dealer: not logged in (no remembered account; use 'velmora dealer login ACCOUNT')\n");
        std::fflush(out);
        return LoginOutcome::EmptyFields;
    }
    if (remembered.passwordUnreadable) {
        app.RestoreAppIdentity();
        std::fprintf(out,
                     "dealer %s: not logged in (the remembered password cannot be read on this station; "
                     "log in again with 'velmora dealer login %s')\n",
                     remembered.account.c_str(), remembered.account.c_str());
        std::fflush(out);
        return LoginOutcome::EmptyFields;
    }
    TerminalLoginView view(out);
    const LoginOutcome outcome = SubmitQuietDealerLogin(app, dealer, ini, view, remembered.account, remembered.password);
    std::fprintf(out, "dealer %s: %s\n", remembered.account.c_str(), OutcomeTextOf(outcome));
    if (outcome == LoginOutcome::LoggedIn) {
        std::fprintf(out, "app: %s\n", VisibleControls(app.appName + " " + app.appLink).c_str());
        PrintPool(QuietEndpoint(app.deploy), dealer, out);
    } else {
        app.RestoreAppIdentity();
    }
    std::fflush(out);
    return outcome;
}

}  // namespace velmora
