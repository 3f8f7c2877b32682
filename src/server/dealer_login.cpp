#include "server/dealer_login.h"

#include "server/factory_answer.h"
#include "app/deploy_settings.h"
#include "app/ini_settings.h"
#include "app/language.h"
#include "app/protect.h"

namespace velmora {

namespace {
constexpr std::string_view kSection = "Config";
constexpr std::string_view kAccountKey = "vizAccount";
constexpr std::string_view kPasswordKey = "vizPassword";

std::string Text(std::string_view key, std::string_view fallback) {
    return GetText(key, fallback);
}
}  // namespace

FactoryEndpoint FactoryEndpointFrom(const DeploySettings& deploy) {
    FactoryEndpoint endpoint;
    endpoint.baseUrl = deploy.FactoryBaseUrl;
    while (!endpoint.baseUrl.empty() && endpoint.baseUrl.back() == '/') endpoint.baseUrl.pop_back();
    endpoint.clientId = deploy.FactoryClientId;
    endpoint.clientSecret = deploy.FactoryClientSecret;
    return endpoint;
}

RememberedAccount ReadRememberedAccount(const CIniSettings& settings) {
    RememberedAccount remembered;
    remembered.account = settings.ReadString(kSection, kAccountKey);
    remembered.password = UnprotectSecret(settings.ReadString(kSection, kPasswordKey), &remembered.passwordUnreadable);
    return remembered;
}

LoginOutcome SubmitDealerLogin(LoginContext& ctx, LoginView& view, std::string_view account,
                               std::string_view password) {
    using namespace login_text;
    const std::string caption = Text(kPromptKey, kPrompt);
    if (ctx.dealer.LoggedIn() && !view.AskYesNo(caption, Text(kSwitchKey, kSwitch))) {
        return LoginOutcome::SwitchDeclined;
    }
    if (account.empty() || password.empty()) {
        view.ShowMessage(caption, Text(kEmptyKey, kEmpty));
        return LoginOutcome::EmptyFields;
    }

    std::string answer;
    int rc = CFactoryClient(ctx.endpoint, ctx.dealer).Login(account, password, answer);
    if (rc != 0) {
        view.ShowMessage(caption, Text(kFailedKey, kFailed) + answer);
        return LoginOutcome::NetworkFailed;
    }
    LoginAnswer reply = ReadLoginAnswer(answer);
    if (!reply.envelope.success) {
        view.ShowMessage(caption, Text(kFailedKey, kFailed) + reply.envelope.message);
        return LoginOutcome::Refused;
    }

    ctx.dealer.account = std::string(account);
    ctx.dealer.password = SealedSecret(password);
    ctx.dealer.openId = reply.openId;
    ctx.dealer.accessToken = reply.accessToken;
    // Account and password are one change: a crash between two writes would pair the new
    // account with the previous dealer's password.
    ctx.settings.WriteBatch({IniWrite{std::string(kSection), std::string(kAccountKey), std::string(account)},
                             IniWrite{std::string(kSection), std::string(kPasswordKey), std::string(password), true}});
    ctx.dealer.advanced = reply.advanced;
    if (ctx.advancedAccount != nullptr) *ctx.advancedAccount = reply.advanced ? 1 : 0;
    if (!reply.appLink.empty() && !reply.appName.empty()) {
        ctx.appName = reply.appName;
        ctx.appLink = reply.appLink;
    }
    return LoginOutcome::LoggedIn;
}

}  // namespace velmora
