#pragma once
// The dealer login procedure behind the login dialog, and the silent re-login used when the
// server stops accepting the token. The dialog itself (Qt or headless) only collects the two
// fields and answers the questions of LoginView.
#include <string>
#include <string_view>

#include "server/dealer_state.h"
#include "server/factory_client.h"

namespace velmora {

class CIniSettings;
struct DeploySettings;

// The factory server values of the deployment settings, with the standard time-outs and
// diagnostics.
FactoryEndpoint FactoryEndpointFrom(const DeploySettings& deploy);

// What the login procedure asks or tells the operator. Captions and texts arrive already
// looked up in the language catalogue.
class LoginView {
public:
    virtual ~LoginView() = default;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // A message with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Everything the login touches; all owned by the caller (the application object).
struct LoginContext {
    const FactoryEndpoint& endpoint;
    DealerState& dealer;
    std::string& appName;    // the application object's app name and link: replaced only
    std::string& appLink;    // when the answer carries both
    CIniSettings& settings;  // vizAccount / vizPassword in section "Config"
    // The test configuration's advancedAccount (1 while the logged-in account has the
    // advanced right), set by every successful login; null where no configuration is loaded.
    int* advancedAccount = nullptr;
};

enum class LoginOutcome {
    LoggedIn,        // the dialog closes with OK
    SwitchDeclined,  // already logged in and the operator said No; nothing sent
    EmptyFields,     // account or password empty; nothing sent
    NetworkFailed,   // transport failure; state kept
    Refused,         // the server said no (or did not answer JSON); state kept
};

// The remembered account that pre-fills the dialog. A password that cannot be unprotected is
// taken as typed (older files hold it in the clear).
struct RememberedAccount {
    std::string account;
    LockedSecret password;
    // The stored password was protected with another key: it is empty and must not be sent.
    bool passwordUnreadable = false;
};
RememberedAccount ReadRememberedAccount(const CIniSettings& settings);

// The OK button: confirmation of a switch, the empty-field check, the request and, on
// success, the dealer state, the remembered account and the app name/link.
LoginOutcome SubmitDealerLogin(LoginContext& ctx, LoginView& view, std::string_view account,
                               std::string_view password);

// Silent re-login with the remembered account: 0 when the token was renewed or a retry was
// made, -1 when not possible. A failed attempt is retried while reloginCount is below 4 (the
// count is never reset in a run), so an unreachable server costs five attempts the first time
// and one attempt every later time.
int RefreshDealerToken(const FactoryEndpoint& endpoint, DealerState& dealer);

// The texts the login shows (language key, Simplified Chinese default).
namespace login_text {
inline constexpr std::string_view kPromptKey = "Prompt", kPrompt = "提示";
inline constexpr std::string_view kFailedKey = "Failed", kFailed = "失败";
inline constexpr std::string_view kEmptyKey = "TestInfo_MSG_80", kEmpty = "账号或密码不能为空";
inline constexpr std::string_view kSwitchKey = "TestInfo_MSG_84",
                                  kSwitch = "您已经登录一个账号，确实要切换账号?";
}  // namespace login_text

}  // namespace velmora
