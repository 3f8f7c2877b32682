// The factory server's behaviour as the station sees it, through CFactoryClient and the dealer
// token renewal: token expiry, quota, repeat reports, persistence across a restart, the
// request checks, and the silent re-login limit.
#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <set>

#include "server/dealer_login.h"
#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "factory_sim_process.h"

using namespace velmora;
using velmora::testing::FactorySimProcess;
using velmora::testing::FreshTestDir;
using velmora::testing::kSimClientId;
using velmora::testing::kSimClientSecret;

namespace {

// Token life handed to the server at both fixture starts. Expiry is reached by moving the server's
// clock on by kTtl + 1, so no test has to sleep for it.
constexpr int kTtl = 600;

// Gives each test its own server process and database. The helpers build a new CFactoryClient for
// each call from endpoint_ and the DealerState passed in, so a test changes identity just by
// passing another state. They return the parsed answer: a refusal shows in its envelope or flags,
// while a failed transfer is reported by the helper itself.
class FactorySimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory carries the running test's name, so no two tests of this fixture work on
        // the same database and the row counts below can be exact.
        dir_ = FreshTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sim_ = std::make_unique<FactorySimProcess>(dir_ + "/factory.db");
        // A fatal assertion here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(sim_->Start(SeedArgs()));
        Point();
    }
    // alice's quota of 2 is what the quota test exhausts with its third camera. Request recording
    // has to be on for LoginRequests to have anything to count.
    static std::vector<std::string> SeedArgs() {
        return {"--dealer", "account=alice,password=alice-pw,quota=2",
                "--dealer", "account=bob,password=bob-pw,advanced=1",
                "--token-ttl", std::to_string(kTtl), "--record-requests"};
    }
    // Reads the base URL from the running process, so it belongs after Start, both in SetUp and
    // after a restart.
    void Point() {
        endpoint_.baseUrl = sim_->BaseUrl();
        endpoint_.clientId = kSimClientId;
        endpoint_.clientSecret = kSimClientSecret;
        endpoint_.diagnostics = nullptr;
    }
    // Logs `dealer` in through the client, as the login dialog does; returns success.
    bool LogIn(DealerState& dealer, const std::string& account, const std::string& password) {
        std::string answer;
        // A failed transfer and a refused login both return false before `dealer` is touched, so a
        // failed attempt leaves the earlier credentials and token in place.
        if (CFactoryClient(endpoint_, dealer).Login(account, password, answer) != 0) return false;
        LoginAnswer login = ReadLoginAnswer(answer);
        if (!login.envelope.success) return false;
        // The account and password are kept beside the token because RefreshDealerToken logs in
        // again with them; without them it gives up with -1.
        dealer.account = account;
        dealer.password = password;
        dealer.openId = login.openId;
        dealer.accessToken = login.accessToken;
        return true;
    }
    // The cloud ID and uuid are built from the serial, so reporting the same serial twice sends
    // the same device. The zero expected from the client means only that an answer arrived: a
    // report with an expired token also gives zero and carries its refusal in the envelope.
    ReportAnswer Report(const DealerState& dealer, const std::string& sn) {
        std::string answer;
        EXPECT_EQ(CFactoryClient(endpoint_, dealer)
                      .ReportDevice("OEM-1", "VLM" + sn, "uuid-" + sn, sn, "", "", answer),
                  0);
        return ReadReportAnswer(answer);
    }
    // The uid follows from the serial too, so a second Apply for a camera repeats the first
    // request exactly.
    ApplyAnswer Apply(const DealerState& dealer, const std::string& sn) {
        std::string answer;
        EXPECT_EQ(CFactoryClient(endpoint_, dealer).ApplyAuthCode(answer, "uid-" + sn, sn, 0), 0);
        return ReadApplyAnswer(answer);
    }
    // The same request as Apply with serial and uid left empty; the server then answers with the
    // dealer's quota figures and spends nothing.
    PoolAnswer Pool(const DealerState& dealer) {
        std::string answer;
        EXPECT_EQ(CFactoryClient(endpoint_, dealer).ApplyAuthCode(answer, "", "", 0), 0);
        return ReadPoolAnswer(answer);
    }
    // Counts since the server began recording, which includes the test's own LogIn, so callers
    // compare the value before and after a step. Requests cut off by the "close" fault are counted
    // as well.
    size_t LoginRequests() const {
        size_t n = 0;
        for (const auto& r : sim_->Requests()) {
            if (r["target"].asString() == "/api/partner/account/login") ++n;
        }
        return n;
    }

    std::string dir_;
    std::unique_ptr<FactorySimProcess> sim_;
    FactoryEndpoint endpoint_;
};

TEST_F(FactorySimTest, ExpiredAndUnknownTokensAreRefusedAndRenewalRecovers) {
    DealerState dealer;
    ASSERT_TRUE(LogIn(dealer, "alice", "alice-pw"));
    EXPECT_TRUE(Report(dealer, "SN100").envelope.success);

    // One past the token's life, so the token is expired whichever way the server treats the exact
    // limit.
    ASSERT_TRUE(sim_->AdvanceClock(kTtl + 1));
    ReportAnswer expired = Report(dealer, "SN101");
    EXPECT_FALSE(expired.envelope.success);
    EXPECT_EQ(expired.envelope.code, kCodeTokenExpired);
    EXPECT_TRUE(expired.envelope.TokenRejected());

    // Works on a copy so that `dealer` keeps its expired token for the renewal below.
    DealerState stranger = dealer;
    stranger.accessToken = "0000not-a-token";
    ReportAnswer unknown = Report(stranger, "SN101");
    // An unknown token has a code of its own, yet TokenRejected covers both codes, so a caller can
    // use it alone to decide on a renewal.
    EXPECT_EQ(unknown.envelope.code, kCodeTokenUnknown);
    EXPECT_TRUE(unknown.envelope.TokenRejected());

    const std::string oldToken = dealer.accessToken;
    const std::string openId = dealer.openId;
    // Renewal logs in with the account and password that LogIn stored in `dealer`.
    ASSERT_EQ(RefreshDealerToken(endpoint_, dealer), 0);
    EXPECT_NE(dealer.accessToken, oldToken);
    EXPECT_EQ(dealer.openId, openId) << "renewal replaces the token only";
    // The count stays at 0 because the first attempt succeeds;
    // RefreshMakesFiveAttemptsThenSingleOnes shows how failures move it.
    EXPECT_EQ(dealer.reloginCount, 0);
    ReportAnswer renewed = Report(dealer, "SN101");
    EXPECT_TRUE(renewed.envelope.success);
    // SN101 was already sent twice with rejected tokens. A true bind now proves that those refused
    // reports registered no device.
    EXPECT_TRUE(renewed.bind);
}

// bind is true for the first accepted report of a serial only, whichever dealer sends it: bob gets
// false for SN200 because alice reported it before him.
TEST_F(FactorySimTest, RepeatReportsAnswerBindFalse) {
    DealerState alice, bob;
    ASSERT_TRUE(LogIn(alice, "alice", "alice-pw"));
    ASSERT_TRUE(LogIn(bob, "bob", "bob-pw"));
    struct Case {
        DealerState* dealer;
        std::string sn;
        bool bind;
    };
    const std::vector<Case> cases = {
        {&alice, "SN200", true},  {&alice, "SN200", false}, {&alice, "SN201", true},
        {&bob, "SN200", false},   {&alice, "SN200", false}, {&bob, "SN202", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sn);
        ReportAnswer a = Report(*c.dealer, c.sn);
        EXPECT_TRUE(a.envelope.success);
        EXPECT_EQ(a.bind, c.bind);
    }
    Json::Value devices = sim_->Table("devices");
    // Six reports cover three serials, SN200, SN201 and SN202, so repeats must not add rows.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0][0].asString(), "SN200");
    // Column 7 holds the report count. SN200 appears in the first, second, fourth and fifth case,
    // by both dealers, which makes 4.
    EXPECT_EQ(devices[0][7].asString(), "4") << "every report of SN200 is counted";
}

TEST_F(FactorySimTest, QuotaIsSpentOncePerCameraAndThenExhausted) {
    DealerState alice;
    ASSERT_TRUE(LogIn(alice, "alice", "alice-pw"));
    // Read before anything is applied for, to show that logging in and asking for the pool spend
    // no quota.
    PoolAnswer empty = Pool(alice);
    ASSERT_TRUE(empty.envelope.success);
    EXPECT_EQ(empty.total, 2);
    EXPECT_EQ(empty.used, 0);

    struct Case {
        std::string sn;
        bool applied;
        int usedAfter;
    };
    // With a quota of 2, SN300 and SN301 take used to 1 and 2, and SN302 is refused with used
    // still 2. SN300 then succeeds although nothing is left, because its code exists already and
    // costs nothing more.
    const std::vector<Case> cases = {
        {"SN300", true, 1}, {"SN301", true, 2}, {"SN302", false, 2}, {"SN300", true, 2}};
    std::set<std::string> codes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sn);
        ApplyAnswer a = Apply(alice, c.sn);
        // Running out of quota is not an error of the request: the envelope still reports success,
        // and only `applied` and the empty code tell the refusal.
        EXPECT_TRUE(a.envelope.success);
        EXPECT_EQ(a.applied, c.applied);
        EXPECT_EQ(a.authCode.empty(), !c.applied);
        if (a.applied) {
            // "VMA1:" sn ":" cloudId ":" check — the form the cameras decode.
            EXPECT_EQ(a.authCode.rfind("VMA1:" + c.sn + ":VLM", 0), 0u) << a.authCode;
            // The serial and cloud ID are followed by colons as well, so the check is found from
            // the right; all text before that last colon goes into the hash.
            size_t last = a.authCode.rfind(':');
            ASSERT_NE(last, std::string::npos);
            uint32_t h = 2166136261u;  // FNV-1a-32 over everything before the last ':'
            // The product wraps modulo 2^32, which the hash needs; h therefore has to stay a
            // 32-bit unsigned value.
            for (unsigned char ch : a.authCode.substr(0, last)) h = (h ^ ch) * 16777619u;
            // Eight hex digits and the terminating zero. %08x keeps leading zeros, so the
            // comparison is always between strings of full length.
            char check[9];
            std::snprintf(check, sizeof check, "%08x", h);
            EXPECT_EQ(a.authCode.substr(last + 1), check);
            // The set drops duplicates: three of the four cases insert a code, and a repeated code
            // for SN300 leaves two entries.
            codes.insert(a.authCode);
        }
        PoolAnswer pool = Pool(alice);
        EXPECT_EQ(pool.used, c.usedAfter);
        EXPECT_EQ(pool.remaining(), 2 - c.usedAfter);
    }
    EXPECT_EQ(codes.size(), 2u) << "asking again for SN300 returns its first code";
}

// A camera's code belongs to the dealer who spent quota on it; a result must name that code.
TEST_F(FactorySimTest, CodesAndResultsBelongToTheDealerAndCameraTheyWereIssuedFor) {
    DealerState alice, bob;
    ASSERT_TRUE(LogIn(alice, "alice", "alice-pw"));
    ASSERT_TRUE(LogIn(bob, "bob", "bob-pw"));
    ApplyAnswer first = Apply(alice, "SN501");
    ASSERT_TRUE(first.applied);
    // The database is new and alice's is the only code issued so far, so row 0 is hers; column 3
    // holds its cloud ID.
    const std::string cloud_id = sim_->Table("auth_codes")[0][3].asString();

    std::string answer;
    ASSERT_EQ(CFactoryClient(endpoint_, bob).ApplyAuthCode(answer, "uid-SN501", "SN501", 0), 0);
    const ApplyAnswer stolen = ReadApplyAnswer(answer);
    // Unlike an exhausted quota, asking for a camera that belongs to another dealer is refused in
    // the envelope itself.
    EXPECT_FALSE(stolen.envelope.success);
    EXPECT_TRUE(stolen.authCode.empty()) << "bob must not get alice's code";
    // The refused request must not be charged to bob's quota either.
    EXPECT_EQ(Pool(bob).used, 0);

    struct Case {
        std::string name;
        DealerState* dealer;
        std::string p2p, sn;
        bool recorded;
    };
    // The first three cases each change one thing, the serial, the cloud ID or the dealer, and
    // must be refused. The unchanged combination comes last, which shows that the refusals before
    // it did not use up or block the code.
    const std::vector<Case> cases = {
        {"another camera's serial", &alice, cloud_id, "SN999", false},
        {"a cloud ID never issued", &alice, "VLM999999999", "SN501", false},
        {"another dealer", &bob, cloud_id, "SN501", false},
        {"the code as issued", &alice, cloud_id, "SN501", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a;
        ASSERT_EQ(CFactoryClient(endpoint_, *c.dealer).SubmitAuthResult(a, c.p2p, c.sn, "uid-" + c.sn), 0);
        EXPECT_EQ(ParseFactoryAnswer(a).success, c.recorded) << a;
    }
    // Only the accepted result leaves a row; the three refused ones must not be stored.
    EXPECT_EQ(sim_->Table("auth_results").size(), 1u);
}

TEST_F(FactorySimTest, RestartKeepsDealersTokensDevicesAndCodes) {
    DealerState alice;
    ASSERT_TRUE(LogIn(alice, "alice", "alice-pw"));
    ASSERT_TRUE(Report(alice, "SN400").bind);
    ApplyAnswer first = Apply(alice, "SN401");
    ASSERT_TRUE(first.applied);
    std::string answer;
    // The literal relies on the first code of a new database carrying cloud ID VLM000000001. With
    // another ID the server would refuse the result, and the table read after the restart would be
    // empty.
    ASSERT_EQ(CFactoryClient(endpoint_, alice).SubmitAuthResult(answer, "VLM000000001", "SN401",
                                                                "uid-SN401"),
              0);

    sim_->Stop();
    // Without --dealer arguments, alice's account, password and quota can come only from the
    // database file.
    ASSERT_TRUE(sim_->Start({"--token-ttl", std::to_string(kTtl)}));  // no seeding this time
    Point();

    EXPECT_FALSE(Report(alice, "SN400").bind) << "the old token and the device survived";
    ApplyAnswer again = Apply(alice, "SN401");
    EXPECT_TRUE(again.applied);
    // The same code and a used count of 1 show that the server found the stored code instead of
    // issuing a second one.
    EXPECT_EQ(again.authCode, first.authCode);
    EXPECT_EQ(Pool(alice).used, 1);
    DealerState fresh;
    EXPECT_TRUE(LogIn(fresh, "alice", "alice-pw")) << "the password hash survived";
    // A wrong password must still fail, or the successful login before it would say nothing about
    // the stored hash.
    EXPECT_FALSE(LogIn(fresh, "alice", "wrong"));
    Json::Value results = sim_->Table("auth_results");
    ASSERT_EQ(results.size(), 1u);
    // Column 1 is the serial; columns 3 and 4 both hold the cloud ID when the submitted one
    // matches the one issued.
    EXPECT_EQ(results[0][1].asString(), "SN401");
    EXPECT_EQ(results[0][3].asString(), "VLM000000001");
    EXPECT_EQ(results[0][4].asString(), "VLM000000001");
}

// Sends raw requests, since the client calls used elsewhere take no header list and so cannot
// leave out, repeat or falsify a header. The first pool and login cases are correct requests, so
// each later refusal comes from the one thing it changes.
TEST_F(FactorySimTest, RequestsWithoutTheRightHeadersAreRefused) {
    DealerState alice;
    ASSERT_TRUE(LogIn(alice, "alice", "alice-pw"));
    const std::string base = sim_->BaseUrl();
    const std::string auth = std::string("Authorization:") + kSimClientId;
    const std::string json = "Content-Type:application/json";
    const std::string token = "KovToken:" + alice.accessToken;
    const std::string pool = base + "/api/partner/authLimit/apply?sn=&uid=&type=P2PID";
    const std::string login = base + "/api/partner/account/login";
    const std::string goodLogin = BuildLoginBody("alice", "alice-pw", kSimClientId, kSimClientSecret);
    // `status` is the HTTP status and `code` the number inside the JSON answer; both are checked
    // because several refusals share one code under different statuses, such as 100000002 with 400
    // and 415.
    struct Case {
        std::string name, method, url;
        std::vector<std::string> headers;
        std::string body;
        long status;
        bool success;
        int code;
    };
    // A missing token and a repeated one are told apart: none gives 401 with 100000005, two give
    // 400 with 100000002. Login is the reverse of the other calls and must come without a token
    // header.
    const std::vector<Case> cases = {
        {"all present", "GET", pool, {auth, token}, "", 200, true, 0},
        {"no Authorization", "GET", pool, {token}, "", 401, false, 100000001},
        {"wrong client id", "GET", pool, {"Authorization:ffff", token}, "", 401, false, 100000001},
        {"no token header", "GET", pool, {auth}, "", 401, false, 100000005},
        {"two token headers", "GET", pool, {auth, token, token}, "", 400, false, 100000002},
        {"login", "POST", login, {auth, json}, goodLogin, 200, true, 0},
        {"login with a token header", "POST", login, {auth, json, token}, goodLogin, 400, false,
         100000002},
        {"login with a wrong client secret", "POST", login, {auth, json},
         BuildLoginBody("alice", "alice-pw", kSimClientId, "00"), 401, false, 100000001},
        {"login without JSON", "POST", login, {auth, "Content-Type:text/plain"}, goodLogin, 415,
         false, 100000002},
        {"login body missing a member", "POST", login, {auth, json},
         R"({"accountName":"alice","password":"alice-pw"})", 400, false, 100000002},
        {"report without sn", "POST", base + "/api/partner/device/report", {auth, json, token},
         BuildReportBody("VLM1", "", "u", "", "", "M"), 400, false, 100000002},
        {"apply with a serial outside the code alphabet", "GET",
         base + "/api/partner/authLimit/apply?sn=A:B&uid=u&type=P2PID", {auth, token}, "", 400,
         false, 100000002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string received;
        long status = 0;
        // A refused request is still a completed transfer, so CURLE_OK is required in every case
        // and the refusal is read from the status and body.
        ASSERT_EQ(FactorySimProcess::RawRequest(c.method, c.url, c.headers, c.body, received, status),
                  CURLE_OK);
        EXPECT_EQ(status, c.status);
        FactoryAnswer a = ParseFactoryAnswer(received);
        EXPECT_EQ(a.success, c.success) << received;
        EXPECT_EQ(a.code, c.code);
    }
}

TEST_F(FactorySimTest, RefreshMakesFiveAttemptsThenSingleOnes) {
    DealerState dealer;
    ASSERT_TRUE(LogIn(dealer, "alice", "alice-pw"));
    ASSERT_TRUE(sim_->SetFault("close"));  // every request from now on fails in transfer

    struct Step {
        int result;
        size_t attempts;
        int reloginCount;
    };
    // The first call tries five times, raises the count from 0 to 4 and still returns 0. With the
    // count at 4, each further call makes a single attempt, returns -1 and leaves the count alone.
    const std::vector<Step> steps = {{0, 5, 4}, {-1, 1, 4}, {-1, 1, 4}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        size_t before = LoginRequests();
        EXPECT_EQ(RefreshDealerToken(endpoint_, dealer), steps[i].result);
        EXPECT_EQ(LoginRequests() - before, steps[i].attempts);
        EXPECT_EQ(dealer.reloginCount, steps[i].reloginCount);
    }
    // Once the server is back, a single attempt renews the token again.
    ASSERT_TRUE(sim_->SetFault("none"));
    // The count is still 4 at this point, so this covers the single attempt that succeeds;
    // reaching the limit does not shut renewal off for good.
    const std::string old = dealer.accessToken;
    size_t before = LoginRequests();
    EXPECT_EQ(RefreshDealerToken(endpoint_, dealer), 0);
    EXPECT_EQ(LoginRequests() - before, 1u);
    EXPECT_NE(dealer.accessToken, old);
}

TEST_F(FactorySimTest, RefreshCases) {
    struct Case {
        std::string name;
        std::string account, password;
        bool serverUp;
        int result;
        int reloginCountAfter;
        bool tokenChanges;
    };
    // Without an account or password the call returns -1 and the count stays 0. A refused password
    // and an unreachable server both end at 0 with the count at 4, so a result of 0 does not prove
    // a new token: tokenChanges does.
    const std::vector<Case> cases = {
        {"nothing remembered", "", "", true, -1, 0, false},
        {"no password", "alice", "", true, -1, 0, false},
        {"renewed", "alice", "alice-pw", true, 0, 0, true},
        {"refused five times", "alice", "stale-pw", true, 0, 4, false},
        {"server down", "alice", "alice-pw", false, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DealerState dealer;
        dealer.account = c.account;
        dealer.password = c.password;
        dealer.accessToken = "old-token";
        // A copy, so the dead address of the "server down" case does not reach endpoint_.
        FactoryEndpoint endpoint = endpoint_;
        if (!c.serverUp) {
            endpoint.baseUrl =
                "http://127.0.0.1:" + std::to_string(velmora::testing::UnusedLoopbackPort());
        }
        EXPECT_EQ(RefreshDealerToken(endpoint, dealer), c.result);
        EXPECT_EQ(dealer.reloginCount, c.reloginCountAfter);
        EXPECT_EQ(dealer.accessToken != "old-token", c.tokenChanges);
        EXPECT_EQ(dealer.account, c.account);
    }
}

// A second factory-sim on a port in use must not start and share it (SO_REUSEPORT would split
// the clients between the two servers).
TEST(FactorySimRefusals, ASecondInstanceOnTheSamePortFailsClearly) {
    const std::string dir = FreshTestDir("second-instance");
    FactorySimProcess first(dir + "/a.db");
    ASSERT_TRUE(first.Start());
    // The second instance gets a database of its own, leaving the port as the only conflict.
    // stderr is merged into stdout because popen reads only the latter.
    const std::string cmd = FactorySimProcess::Binary() + " --port " + std::to_string(first.port()) + " --db " + dir +
                            "/b.db 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The read loop above ends once the second process closes its output, so the test counts on
    // that process exiting by itself; pclose then collects its status.
    const int status = pclose(p);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("the port is in use"), std::string::npos) << out;
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
}

TEST(FactorySimRefusals, OddAdminValuesAndWrongMethods) {
    const std::string dir = FreshTestDir("odd-admin");
    FactorySimProcess sim(dir + "/f.db");
    ASSERT_TRUE(sim.Start());
    // Sends no headers at all and returns the HTTP status together with the body, so that a
    // failing check can print the server's answer.
    auto status_of = [&](const std::string& method, const std::string& path, const std::string& body = {}) {
        std::string received;
        long status = 0;
        FactorySimProcess::RawRequest(method, sim.BaseUrl() + path, {}, body, received, status);
        return std::make_pair(status, received);
    };
    // Covers text, trailing letters, an empty value, a negative step, a number beyond 64 bits and
    // an exponent. 9223372036854775807 does fit a signed 64-bit integer, but adding it to a
    // positive clock value would overflow.
    for (const char* advance : {"abc", "12abc", "", "-5", "99999999999999999999", "9223372036854775807", "1e3"}) {
        EXPECT_EQ(status_of("POST", std::string("/admin/clock?advance=") + advance).first, 400) << advance;
    }
    // A normal step after the refused ones shows that the clock still works.
    EXPECT_TRUE(sim.AdvanceClock(60));
    for (const char* body : {R"({"account":"n","password":"p","quota":-1})", R"({"account":"n","password":"p","quota":"5"})"}) {
        EXPECT_EQ(status_of("POST", "/admin/dealer", body).first, 400) << body;
    }
    // Zero is accepted where -1 was refused, so the limit lies exactly there; the same account
    // name is free because the refused bodies created no dealer.
    EXPECT_EQ(status_of("POST", "/admin/dealer", R"({"account":"n","password":"p","quota":0})").first, 200);

    const std::pair<std::string, std::string> wrong[] = {
        {"GET", "/api/partner/account/login"}, {"GET", "/api/partner/device/report"},
        {"POST", "/api/partner/authLimit/apply"}, {"DELETE", "/api/partner/authLimit/result"}};
    for (const auto& [method, path] : wrong) {
        const auto [status, body] = status_of(method, path);
        EXPECT_EQ(status, 405) << method << " " << path;
        // The 405 answer has to carry the API's JSON envelope as well, since the client reads
        // refusals from the body.
        EXPECT_NE(body.find("\"success\":false"), std::string::npos) << body;
    }
}

// A request whose head declares no body (neither Content-Length nor chunked encoding, as
// `curl -X POST URL` sends it) has an empty body: the admin switches answer at once, and a
// known path asked with the wrong method still gets its 405, instead of a 400 after the
// server has waited for a body that never comes.
TEST(FactorySimRefusals, RequestsWithoutContentLengthHaveAnEmptyBody) {
    const std::string dir = FreshTestDir("no-content-length");
    FactorySimProcess sim(dir + "/f.db");
    ASSERT_TRUE(sim.Start());
    struct Case {
        const char* method;
        const char* target;
        const char* status;
        const char* inBody;
    } cases[] = {
        {"POST", "/admin/fault?mode=none", "200", "\"success\":true"},
        {"POST", "/admin/clock?advance=60", "200", "\"success\":true"},
        {"POST", "/admin/dealer", "400", "account, password"},  // the body is required here
        {"POST", "/api/partner/authLimit/apply", "405", "use GET"},
        {"PUT", "/api/partner/account/login", "405", "use POST"},
    };
    for (const Case& c : cases) {
        // Written by hand so that the head holds exactly these lines; the blank line ends the
        // request and nothing follows it.
        const std::string request = std::string(c.method) + " " + c.target +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
        const std::string answer = sim.RawSocketRequest(request);
        // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both without the
        // reason phrase.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.method << " " << c.target << "\n" << answer;
        EXPECT_NE(answer.find(c.inBody), std::string::npos) << answer;
    }
}

// Answers httplib makes itself (too large, too long) carry the API's error code.
TEST(FactorySimRefusals, OversizedRequestsAnswerWithTheDocumentedCode) {
    const std::string dir = FreshTestDir("oversized");
    FactorySimProcess sim(dir + "/f.db");
    ASSERT_TRUE(sim.Start());
    // The login body is 2 << 20 = 2,097,152 bytes and draws 413; the 20,000-character serial makes
    // the URL too long and draws 414.
    struct Case {
        std::string method, path, body;
        long status;
    } cases[] = {
        {"POST", "/api/partner/account/login", std::string(2u << 20, 'a'), 413},
        {"GET", "/api/partner/authLimit/apply?sn=" + std::string(20000, 'a'), "", 414},
    };
    for (const Case& c : cases) {
        std::string received;
        long status = 0;
        FactorySimProcess::RawRequest(c.method, sim.BaseUrl() + c.path, {"Content-Type: application/json"}, c.body,
                                      received, status);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(received.find("\"code\":100000002"), std::string::npos) << received;
    }
}

TEST(FactorySimRefusals, ASeedWithANegativeQuotaIsRefused) {
    const std::string dir = FreshTestDir("negative-quota");
    // The temporary stream is closed at the end of this statement, so the seed file is complete
    // before the server reads it.
    std::ofstream(dir + "/seed.json") << R"({"dealers":[{"account":"d","password":"p","quota":-3}]})";
    FactorySimProcess sim(dir + "/f.db");
    EXPECT_FALSE(sim.Start({"--seed", dir + "/seed.json"}));
    // The command-line form is tried with a separate database, so the refused seed file cannot
    // influence it.
    FactorySimProcess flag(dir + "/g.db");
    EXPECT_FALSE(flag.Start({"--dealer", "account=d,password=p,quota=-3"}));
}

TEST(FactorySimHelp, DocumentsEveryOption) {
    std::string help;
    FILE* p = popen((FactorySimProcess::Binary() + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) help.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    // The list is kept by hand and also names admin paths, fault modes and error codes. An option
    // added to the server is checked here only once it is added to the list.
    for (const char* option :
         {"--bind", "--port", "--db", "--client-id", "--client-secret", "--token-ttl", "--dealer",
          "--seed", "--hash-cost", "--fault", "--delay-ms", "--no-admin", "--record-requests",
          "/admin/fault", "/admin/clock", "/admin/dealer", "/admin/table", "/admin/requests",
          "error500", "garbage", "close", "delay", "100000004", "100000005"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
