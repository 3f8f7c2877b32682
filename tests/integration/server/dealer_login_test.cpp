// The dealer login procedure behind the login dialog, against factory-sim: what the operator is
// asked and told, what the dealer state, the app name/link and the remembered account become.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "server/dealer_login.h"
#include "app/deploy_settings.h"
#include "server/factory_answer.h"
#include "factory_sim_process.h"
#include "app/file_util.h"
#include "app/ini_settings.h"
#include "app/protect.h"

using namespace velmora;
using velmora::testing::FactorySimProcess;
using velmora::testing::FreshTestDir;
using velmora::testing::kSimClientId;
using velmora::testing::kSimClientSecret;

namespace {

// The name and link each test starts from. Neither value occurs among the seeded dealers, so a
// change in the pair can only come from a login answer.
const std::string kBuiltInName = "ORVIK";
const std::string kBuiltInLink = "http://apps.test/getmobileapp/orvik/index.html";

// Stands in for the dialog: it answers questions from a script and keeps each caption and text for
// the test to compare. Assigning a new RecordingLoginView clears both the script and the record,
// which the loops below do before each case.
class RecordingLoginView : public LoginView {
public:
    std::deque<bool> answers;  // what the operator answers to the questions, in turn
    std::vector<std::pair<std::string, std::string>> questions, messages;
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.emplace_back(caption, text);
        // An unscripted question is answered No, so a login that asks unexpectedly ends as
        // declined. The emptiness check must come first, since front() on an empty deque is
        // undefined.
        bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        return yes;
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.emplace_back(caption, text);
    }
};

// Gives each test its own factory-sim process, settings file and dealer state, then lets it call
// SubmitDealerLogin through Context() and look at what the members have become. Within one test
// these members carry over from login to login, so a loop that needs a clean start must reset them
// itself.
class DealerLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so tests don't share a database or a
        // config.ini.
        dir_ = FreshTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sim_ = std::make_unique<FactorySimProcess>(dir_ + "/factory.db");
        // The stream is a temporary, closed at the end of this statement, so the seed is
        // completely written before Start names it. The four dealers cover both name and link,
        // name alone, link alone and neither; only "full" has the advanced right.
        std::ofstream(dir_ + "/seed.json") << R"({"dealers":[
            {"account":"full","password":"pw full","advanced":true,
             "appName":"DealerApp","appLink":"http://dealer.test/app"},
            {"account":"nameonly","password":"pw name","appName":"OnlyName"},
            {"account":"linkonly","password":"pw link","appLink":"http://dealer.test/only"},
            {"account":"plain","password":"pw plain"}]})";
        // A fatal failure here makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(sim_->Start({"--seed", dir_ + "/seed.json", "--record-requests"}));
        endpoint_.baseUrl = sim_->BaseUrl();
        endpoint_.clientId = kSimClientId;
        endpoint_.clientSecret = kSimClientSecret;
        endpoint_.diagnostics = nullptr;
        settings_ = std::make_unique<CIniSettings>(dir_ + "/config.ini");
    }
    // The context works on the fixture's own dealer state, name, link and account flag: tests read
    // the results from the members after a login, without copying anything back.
    LoginContext Context() {
        return LoginContext{endpoint_, dealer_, appName_, appLink_, *settings_, &advancedAccount_};
    }
    // The count grows over the whole test, so callers compare the values before and after a login.
    size_t Requests() const { return sim_->Requests().size(); }

    std::string dir_;
    std::unique_ptr<FactorySimProcess> sim_;
    FactoryEndpoint endpoint_;
    DealerState dealer_;
    std::string appName_ = kBuiltInName, appLink_ = kBuiltInLink;
    std::unique_ptr<CIniSettings> settings_;
    RecordingLoginView view_;
    int advancedAccount_ = 7;  // neither 0 nor 1 until a login sets it
};

// No case logs in, so no switch question may appear, and the cases can share one dealer state:
// anything a refused login left behind would also show up in the cases after it.
TEST_F(DealerLoginTest, RefusalsKeepTheStateAndTellTheOperator) {
    struct Case {
        std::string name, account, password;
        std::function<void()> arrange;
        LoginOutcome outcome;
        std::string message;
        // False where the empty-field check stops the login before the server is contacted. A
        // dropped connection still counts as sent, because the server recorded the request before
        // closing.
        bool requestSent;
    };
    // The message is "失败" followed by the reason. An answer that is not JSON gives no reason, so
    // "失败" stands alone there.
    const std::vector<Case> cases = {
        {"empty account", "", "pw", [] {}, LoginOutcome::EmptyFields, "账号或密码不能为空", false},
        {"empty password", "plain", "", [] {}, LoginOutcome::EmptyFields, "账号或密码不能为空", false},
        {"wrong password", "plain", "nope", [] {}, LoginOutcome::Refused, "失败账号或密码错误", true},
        {"unknown account", "ghost", "pw", [] {}, LoginOutcome::Refused, "失败账号或密码错误", true},
        {"answer not JSON", "plain", "pw plain", [this] { ASSERT_TRUE(sim_->SetFault("garbage", 1)); },
         LoginOutcome::Refused, "失败", true},
        {"server error", "plain", "pw plain", [this] { ASSERT_TRUE(sim_->SetFault("error500", 1)); },
         LoginOutcome::Refused, "失败服务器内部错误", true},
        {"connection dropped", "plain", "pw plain", [this] { ASSERT_TRUE(sim_->SetFault("close", 1)); },
         LoginOutcome::NetworkFailed, "失败Server returned nothing (no headers, no data)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_ = RecordingLoginView();
        // An ASSERT inside the lambda returns only from the lambda: if the fault could not be set,
        // the test is marked failed but this case still goes on.
        c.arrange();
        // Taken after arrange, so that only the login itself is counted.
        size_t before = Requests();
        LoginContext ctx = Context();
        EXPECT_EQ(SubmitDealerLogin(ctx, view_, c.account, c.password), c.outcome);
        EXPECT_EQ(Requests() - before, c.requestSent ? 1u : 0u);
        EXPECT_TRUE(view_.questions.empty());
        ASSERT_EQ(view_.messages.size(), 1u);
        EXPECT_EQ(view_.messages[0].first, "提示");
        EXPECT_EQ(view_.messages[0].second, c.message);
        EXPECT_FALSE(dealer_.LoggedIn());
        EXPECT_EQ(dealer_.account, "");
        EXPECT_EQ(advancedAccount_, 7) << "a failed login leaves the configuration alone";
        EXPECT_EQ(appName_, kBuiltInName);
        EXPECT_EQ(appLink_, kBuiltInLink);
        EXPECT_EQ(settings_->ReadString("Config", "vizAccount"), "");
    }
}

TEST_F(DealerLoginTest, UnreachableServerShowsLibcurlText) {
    // The simulator keeps running; the endpoint is pointed at a port where nobody listens, and
    // this is done before Context() is built from it.
    endpoint_.baseUrl = "http://127.0.0.1:" + std::to_string(velmora::testing::UnusedLoopbackPort());
    LoginContext ctx = Context();
    EXPECT_EQ(SubmitDealerLogin(ctx, view_, "plain", "pw plain"), LoginOutcome::NetworkFailed);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].second, "失败Couldn't connect to server");
    EXPECT_FALSE(dealer_.LoggedIn());
}

TEST_F(DealerLoginTest, SuccessSetsStateRemembersAccountAndAppLinkRules) {
    struct Case {
        std::string account, password;
        bool advanced;
        std::string appName, appLink;
    };
    // Each login starts from the built-in pair; an answer with only one of name and link
    // keeps what was there.
    const std::vector<Case> cases = {
        {"full", "pw full", true, "DealerApp", "http://dealer.test/app"},
        {"nameonly", "pw name", false, kBuiltInName, kBuiltInLink},
        {"linkonly", "pw link", false, kBuiltInName, kBuiltInLink},
        {"plain", "pw plain", false, kBuiltInName, kBuiltInLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        // Without this reset the second login would find a dealer logged in and ask about
        // switching, and the empty script would answer No: SwitchDeclined instead of LoggedIn.
        dealer_ = DealerState();
        // Otherwise "DealerApp" from the first case would still be there when "nameonly" is
        // checked against the built-in name.
        appName_ = kBuiltInName;
        appLink_ = kBuiltInLink;
        view_ = RecordingLoginView();
        LoginContext ctx = Context();
        ASSERT_EQ(SubmitDealerLogin(ctx, view_, c.account, c.password), LoginOutcome::LoggedIn);
        EXPECT_TRUE(view_.messages.empty());
        EXPECT_TRUE(dealer_.LoggedIn());
        EXPECT_EQ(dealer_.account, c.account);
        EXPECT_EQ(dealer_.password, c.password);
        EXPECT_EQ(dealer_.openId.size(), 32u);
        EXPECT_FALSE(dealer_.accessToken.empty());
        EXPECT_EQ(dealer_.advanced, c.advanced);
        // The custom-configuration path of the test configuration opens with the right.
        EXPECT_EQ(advancedAccount_, c.advanced ? 1 : 0);
        EXPECT_EQ(appName_, c.appName);
        EXPECT_EQ(appLink_, c.appLink);

        // The remembered account pre-fills the next dialog; the password is stored protected.
        CIniSettings reread(settings_->path());
        EXPECT_EQ(reread.ReadString("Config", "vizAccount"), c.account);
        std::string stored = reread.ReadString("Config", "vizPassword");
        EXPECT_TRUE(IsProtectedValue(stored)) << stored;
        // Every password here has a space, which base64 never holds: finding it means clear text.
        EXPECT_NE(c.password.find(' '), std::string::npos);
        EXPECT_EQ(stored.find(c.password), std::string::npos);
        RememberedAccount remembered = ReadRememberedAccount(reread);
        EXPECT_EQ(remembered.account, c.account);
        EXPECT_EQ(remembered.password, c.password);

        // The token works for the next request.
        std::string answer;
        ASSERT_EQ(CFactoryClient(endpoint_, dealer_).ApplyAuthCode(answer, "", "", 0), 0);
        EXPECT_TRUE(ReadPoolAnswer(answer).envelope.success);
    }
}

// Shows the order of the steps: the switch question, then the empty-field check, then the request.
// With empty fields, No gives SwitchDeclined and Yes gives EmptyFields, and neither sends
// anything.
TEST_F(DealerLoginTest, SwitchingAccountsAsksFirst) {
    LoginContext ctx = Context();
    ASSERT_EQ(SubmitDealerLogin(ctx, view_, "full", "pw full"), LoginOutcome::LoggedIn);
    ASSERT_TRUE(view_.questions.empty()) << "the first login asks nothing";
    // A copy, kept to compare the access token after the loop.
    const DealerState first = dealer_;

    struct Case {
        std::string name, account, password;
        bool answerYes;
        LoginOutcome outcome;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"declined", "plain", "pw plain", false, LoginOutcome::SwitchDeclined, 0},
        {"declined before the empty-field check", "", "", false, LoginOutcome::SwitchDeclined, 0},
        {"confirmed, fields empty", "", "pw", true, LoginOutcome::EmptyFields, 0},
        {"same account confirmed", "full", "pw full", true, LoginOutcome::LoggedIn, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_ = RecordingLoginView();
        view_.answers = {c.answerYes};
        size_t before = Requests();
        EXPECT_EQ(SubmitDealerLogin(ctx, view_, c.account, c.password), c.outcome);
        ASSERT_EQ(view_.questions.size(), 1u);
        EXPECT_EQ(view_.questions[0].first, "提示");
        EXPECT_EQ(view_.questions[0].second, "您已经登录一个账号，确实要切换账号?");
        EXPECT_EQ(Requests() - before, c.requests);
        EXPECT_TRUE(dealer_.LoggedIn());
        // Holds after every case, confirmed or not, and the next case depends on it: without a
        // logged-in dealer no question would be asked.
        EXPECT_EQ(dealer_.account, "full");
    }
    // Only the last case sends a request, so the new token comes from logging in again with the
    // same account.
    EXPECT_NE(dealer_.accessToken, first.accessToken) << "the confirmed login took a new token";

    view_ = RecordingLoginView();
    view_.answers = {true};
    ASSERT_EQ(SubmitDealerLogin(ctx, view_, "plain", "pw plain"), LoginOutcome::LoggedIn);
    EXPECT_EQ(dealer_.account, "plain");
    EXPECT_FALSE(dealer_.advanced) << "the new account's options replace the old ones";
    // Down from the 1 that "full" had set, so the right does not outlive the switch.
    EXPECT_EQ(advancedAccount_, 0);
    EXPECT_EQ(appName_, "DealerApp") << "an answer without a name and link keeps the pair";
}

// A password written to the settings in clear text is still read back as it is; the login that
// uses it then replaces it with a protected value.
TEST_F(DealerLoginTest, PlainStoredPasswordPrefillsAndIsProtectedAfterLogin) {
    ASSERT_EQ(settings_->WriteString("Config", "vizAccount", "plain"), 0);
    ASSERT_EQ(settings_->WriteString("Config", "vizPassword", "pw plain"), 0);
    RememberedAccount before = ReadRememberedAccount(*settings_);
    EXPECT_EQ(before.account, "plain");
    EXPECT_EQ(before.password, "pw plain");

    LoginContext ctx = Context();
    ASSERT_EQ(SubmitDealerLogin(ctx, view_, before.account, before.password), LoginOutcome::LoggedIn);
    // Reads the raw stored value, whereas ReadRememberedAccount below gives the clear password
    // back.
    std::string stored = CIniSettings(settings_->path()).ReadString("Config", "vizPassword");
    EXPECT_TRUE(IsProtectedValue(stored));
    EXPECT_EQ(ReadRememberedAccount(*settings_).password, "pw plain");
}

TEST(FactoryEndpointFromDeploy, TakesTheThreeValuesAndSaneTimeouts) {
    DeploySettings deploy = DeploySettings::Factory();
    deploy.FactoryBaseUrl = "https://factory.test";
    FactoryEndpoint e = FactoryEndpointFrom(deploy);
    EXPECT_EQ(e.baseUrl, "https://factory.test");
    EXPECT_EQ(e.clientId, deploy.FactoryClientId);
    EXPECT_EQ(e.clientSecret, deploy.FactoryClientSecret);
    EXPECT_GT(e.connectTimeoutMs, 0);
    EXPECT_LE(e.connectTimeoutMs, e.totalTimeoutMs);
    EXPECT_LE(e.totalTimeoutMs, 60000) << "a dead server must not hold the operator for minutes";

    // Both trailing slashes are dropped, not just one.
    deploy.FactoryBaseUrl = "http://factory.test//";
    EXPECT_EQ(FactoryEndpointFrom(deploy).baseUrl, "http://factory.test");
}

}  // namespace

namespace {

// The remembered account and its password are one change: a crash at the settings write leaves
// the previous dealer's pair or the new one, never the new account with the old password.
TEST_F(DealerLoginTest, ACrashAtTheSettingsWriteNeverPairsTheNewAccountWithTheOldPassword) {
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        // Puts the old pair back for each n, before the cut-off is set, so that this write is not
        // the one interrupted.
        ASSERT_EQ(settings_->WriteBatch({IniWrite{"Config", "vizAccount", "full"},
                                         IniWrite{"Config", "vizPassword", "pw full", true}}),
                  0);
        // Logged out again, so the login asks no switch question and reaches the settings write.
        dealer_ = DealerState();
        SetWriteCutOffForTesting(n);
        LoginContext ctx = Context();
        const LoginOutcome outcome = SubmitDealerLogin(ctx, view_, "plain", "pw plain");
        // Turned off before any check, so that neither the reading below nor the next round's
        // WriteBatch is affected. The outcome is kept in a variable for this reason.
        SetWriteCutOffForTesting(-1);
        // The login itself still succeeds when saving the account is cut short.
        EXPECT_EQ(outcome, LoginOutcome::LoggedIn);
        const RememberedAccount remembered = ReadRememberedAccount(*settings_);
        // Joined so that a mix such as "plain/pw full" matches neither allowed value.
        const std::string pair = remembered.account + "/" + remembered.password.str();
        EXPECT_TRUE(pair == "full/pw full" || pair == "plain/pw plain") << pair;
    }
}

}  // namespace
