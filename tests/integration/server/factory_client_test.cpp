// CFactoryClient against a real factory-sim over loopback HTTP: what goes on the wire, what
// comes back, and how failures look.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <functional>

#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "factory_sim_process.h"
#include "app/text_codec.h"

using namespace velmora;
using velmora::testing::FactorySimProcess;
using velmora::testing::FreshTestDir;
using velmora::testing::kSimClientId;
using velmora::testing::kSimClientSecret;

namespace {

// Runs real requests through CFactoryClient and checks both ends: the return code and answer text
// the caller sees, and what the server received. The fixture tests start a factory-sim child
// seeded with one dealer, call the client, then read the simulator's request log. Tests that need
// a bad certificate or an answer of chosen size run an httplib server on a thread of the test
// program instead. Throughout, 0 means an HTTP answer arrived, whatever its status, -1 a refusal
// before sending and -2 a failed or cut-off transfer, with the reason in the answer string.
struct CapturedDiagnostics {
    std::vector<std::string> out, err;
    // The callback holds a pointer to this object, so the object must stay in place and outlive
    // every client that uses the sink. The line is copied into a string because a string_view does
    // not own its text.
    FactoryDiagnostics Sink() {
        return [this](bool error, std::string_view line) {
            (error ? err : out).emplace_back(line);
        };
    }
    // Joins all output lines, then all error lines, with no separator. The order between the two
    // streams is lost, so the result suits substring searches and emptiness checks only.
    std::string All() const {
        std::string all;
        for (const auto& l : out) all += l;
        for (const auto& l : err) all += l;
        return all;
    }
};

class FactoryClientTest : public ::testing::Test {
protected:
    // The order matters: the folder must exist before the seed is written, the seed before Start()
    // passes its path on, and BaseUrl() has a real port only after Start() has read it from the
    // child. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        dir_ = FreshTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sim_ = std::make_unique<FactorySimProcess>(dir_ + "/factory.db");
        // In the raw literal the password is JSON-escaped; decoded it is p"w\1 中, x, the same text
        // the tests pass to Login. The temporary stream closes at the end of this statement, so
        // the file is complete before the simulator starts.
        std::ofstream(dir_ + "/seed.json")
            << R"({"dealers":[{"account":"dealer1","password":"p\"w\\1 中, x","advanced":true,)"
               R"("quota":3,"appName":"Velmo","appLink":"http://apps.example/velmo"}]})";
        ASSERT_TRUE(sim_->Start({"--seed", dir_ + "/seed.json", "--record-requests"}));
        endpoint_.baseUrl = sim_->BaseUrl();
        endpoint_.clientId = kSimClientId;
        endpoint_.clientSecret = kSimClientSecret;
        endpoint_.diagnostics = diag_.Sink();
    }

    // Gives a null value when the log is empty or could not be read, so a comparison on its fields
    // fails normally. It relies on the admin read not being logged itself.
    Json::Value LastRequest() const {
        Json::Value all = sim_->Requests();
        return all.isArray() && !all.empty() ? all[all.size() - 1] : Json::Value();
    }
    // Returns every value for the name, so the vector's size also reveals a missing or doubled
    // header. Names are compared without case, as HTTP requires; each logged header is a name and
    // value pair.
    static std::vector<std::string> HeaderValues(const Json::Value& request,
                                                 const std::string& name) {
        std::vector<std::string> values;
        for (const auto& h : request["headers"]) {
            if (strcasecmp(h[0].asCString(), name.c_str()) == 0) values.push_back(h[1].asString());
        }
        return values;
    }

    std::string dir_;
    // Destroying the fixture stops the child process, so no server is left over for the next test.
    std::unique_ptr<FactorySimProcess> sim_;
    FactoryEndpoint endpoint_;
    DealerState dealer_;
    CapturedDiagnostics diag_;
};

TEST_F(FactoryClientTest, RequestsCarryMethodUrlHeadersAndBodyInOrder) {
    const std::string base = sim_->BaseUrl();
    struct Case {
        std::string name;
        std::string token;
        // Wrapping each call in one signature lets a single loop check methods that take different
        // arguments.
        std::function<int(CFactoryClient&, std::string&)> call;
        std::string method;
        // Path and query as sent, still percent-encoded. In the apply row "S&N=1é" becomes
        // S%26N%3D1%C3%A9: & and = would otherwise split the query, and é is encoded as its two
        // UTF-8 bytes. The space in "U 1/2" becomes %20, not a plus sign.
        std::string target;
        // Expected number of KovToken headers; tokenValue is compared only when this is 1.
        int tokenHeaders;
        std::string tokenValue;
        std::string body;
    };
    // The login row expects *** in place of both secrets in the logged body, so it proves field
    // names and order but not those values. That the real password arrives is shown by the
    // successful login in DiagnosticsNeverShowSecrets.
    const std::vector<Case> cases = {
        {"login", "tok-1",
         [](CFactoryClient& c, std::string& a) { return c.Login("dealer1", "p\"w\\1 中, x", a); },
         "POST", "/api/partner/account/login", 0, "",
         std::string(R"({"accountName":"dealer1","password":"***","clientId":")") + kSimClientId +
             R"(","clientSecret":"***"})"},
        {"report", "tok-2",
         [](CFactoryClient& c, std::string& a) {
             // The arguments are in a different order from the JSON fields: model, id, uuid, sn,
             // iccid, isolationId here, but id first and oemModel near the end in the body. The
             // quote in the id and the backslash in the iccid check the escaping.
             return c.ReportDevice("M-1", "VLM\"7", "uuid 1", "SN1", "8986\\0", "", a);
         },
         "POST", "/api/partner/device/report", 1, "tok-2",
         R"({"id":"VLM\"7","sn":"SN1","uuid":"uuid 1","iccid":"8986\\0","isolationId":"",)"
         R"("oemModel":"M-1","overwrite":"true"})"},
        {"apply", "tok-3",
         [](CFactoryClient& c, std::string& a) { return c.ApplyAuthCode(a, "U 1/2", "S&N=1é", 0); },
         "GET", "/api/partner/authLimit/apply?sn=S%26N%3D1%C3%A9&uid=U%201%2F2&type=P2PID", 1,
         "tok-3", ""},
        {"result", "tok-4",
         [](CFactoryClient& c, std::string& a) { return c.SubmitAuthResult(a, "VLM#9", "SN1", "U1"); },
         "POST", "/api/partner/authLimit/result?sn=SN1&uid=U1&id=VLM%239&type=P2PID", 1, "tok-4",
         R"({"P2pID":"VLM#9"})"},
        {"empty token still sends one header", "",
         [base](CFactoryClient& c, std::string& a) {
             // With libcurl a header line that ends at the colon removes the header instead of
             // sending it empty, so an empty token needs its own handling. This row expects one
             // KovToken header with an empty value.
             return c.Get(base + "/api/partner/authLimit/apply?sn=&uid=&type=P2PID", a);
         },
         "GET", "/api/partner/authLimit/apply?sn=&uid=&type=P2PID", 1, "", ""},
        {"login path inside a longer path counts as login", "tok-5",
         [base](CFactoryClient& c, std::string& a) {
             // The token is left out when the login path occurs anywhere in the URL, not just at
             // its start, so tok-5 must not appear although it is set.
             return c.Get(base + "/api/v2/api/partner/account/login/extra", a);
         },
         "GET", "/api/v2/api/partner/account/login/extra", 0, "", ""},
        {"post passes its body through", "tok-6",
         [base](CFactoryClient& c, std::string& a) {
             return c.Post(base + "/api/partner/device/report", "{\"raw\":1}", a);
         },
         "POST", "/api/partner/device/report", 1, "tok-6", "{\"raw\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dealer_.accessToken = c.token;
        // Each row gets a new client, built after its token is set. The tokens are made up, yet
        // the calls return 0, since a refusal by the server is still an answer.
        CFactoryClient client(endpoint_, dealer_);
        std::string answer;
        ASSERT_EQ(c.call(client, answer), 0);
        EXPECT_FALSE(client.HasHandle()) << "the handle is released after the request";
        Json::Value req = LastRequest();
        EXPECT_EQ(req["method"].asString(), c.method);
        EXPECT_EQ(req["target"].asString(), c.target);
        EXPECT_EQ(req["body"].asString(), c.body);
        // Comparing with a one-element vector checks the value and also that the header was sent
        // exactly once, with no libcurl default beside it.
        EXPECT_EQ(HeaderValues(req, "Accept"), std::vector<std::string>{"*/*,application/json"});
        EXPECT_EQ(HeaderValues(req, "Accept-Charset"), std::vector<std::string>{"UTF8"});
        EXPECT_EQ(HeaderValues(req, "Accept-Language"),
                  std::vector<std::string>{"zh-cn;q=0.8,en;q=0.6,ja;q=0.4"});
        EXPECT_EQ(HeaderValues(req, "Content-Type"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(HeaderValues(req, "Authorization"), std::vector<std::string>{kSimClientId});
        // The station's own headers keep their order on the wire.
        std::vector<std::string> order;
        for (const auto& h : req["headers"]) {
            std::string name = h[0].asString();
            for (const char* own : {"Accept", "Accept-Charset", "Accept-Language", "Content-Type",
                                    "Authorization", "KovToken"}) {
                // Exact, case-sensitive matching: a header spelled differently drops out of the
                // list and fails the comparison below. Headers added by libcurl, such as Host, are
                // ignored.
                if (name == own) order.push_back(name);
            }
        }
        std::vector<std::string> expectedOrder = {"Accept", "Accept-Charset", "Accept-Language",
                                                  "Content-Type", "Authorization"};
        if (c.tokenHeaders == 1) expectedOrder.push_back("KovToken");
        EXPECT_EQ(order, expectedOrder);
        auto tokens = HeaderValues(req, "KovToken");
        // Must be an ASSERT, because tokens[0] is read below.
        ASSERT_EQ(static_cast<int>(tokens.size()), c.tokenHeaders);
        if (c.tokenHeaders == 1) {
            EXPECT_EQ(tokens[0], c.tokenValue);
        }
    }
}

// A POST without a body sends an empty body; it never falls back to reading standard input.
TEST_F(FactoryClientTest, PostWithoutBodySendsNothingFromStandardInput) {
    // Standard input is replaced by a pipe holding six bytes, because libcurl reads a POST body
    // from stdin by default when given no data. Closing the write end makes such a read end with
    // LEAKED and end of file rather than hang.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "LEAKED", 6), 6);
    close(fds[1]);
    int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    std::string answer;
    int rc = CFactoryClient(endpoint_, dealer_).Post(sim_->BaseUrl() + "/api/partner/device/report", "",
                                                     answer);
    // Standard input is restored before rc is checked; a failing ASSERT returns at once and would
    // leave later tests reading from the pipe.
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    ASSERT_EQ(rc, 0);
    Json::Value req = LastRequest();
    EXPECT_EQ(req["method"].asString(), "POST");
    EXPECT_EQ(req["body"].asString(), "");
    EXPECT_EQ(HeaderValues(req, "Content-Length"), std::vector<std::string>{"0"});
}

TEST_F(FactoryClientTest, TransferFailuresGiveMinusTwoAndLibcurlText) {
    struct Case {
        std::string name;
        // Brings about the failure, either by changing the row's endpoint or by setting a one-time
        // fault in the simulator.
        std::function<void(FactoryEndpoint&)> arrange;
        CURLcode expected;
    };
    const std::vector<Case> cases = {
        {"nothing listens",
         [](FactoryEndpoint& e) {
             e.baseUrl = "http://127.0.0.1:" + std::to_string(velmora::testing::UnusedLoopbackPort());
         },
         CURLE_COULDNT_CONNECT},
        {"connection closed without an answer",
         [this](FactoryEndpoint&) { ASSERT_TRUE(sim_->SetFault("close", 1)); }, CURLE_GOT_NOTHING},
        {"server slower than the total time-out",
         [this](FactoryEndpoint& e) {
             // The answer is held back 1000 ms against a limit of 300 ms, so the time-out comes
             // first by a wide margin.
             ASSERT_TRUE(sim_->SetFault("delay", 1, 1000));
             e.totalTimeoutMs = 300;
         },
         CURLE_OPERATION_TIMEDOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each row keeps a changed URL or time-out from reaching the next one, and the
        // new sink lets the error lines be counted from zero.
        FactoryEndpoint endpoint = endpoint_;
        CapturedDiagnostics diag;
        endpoint.diagnostics = diag.Sink();
        c.arrange(endpoint);
        // The starting text shows that a failure replaces the caller's string instead of leaving
        // it or adding to it.
        std::string answer = "untouched";
        int rc = CFactoryClient(endpoint, dealer_).ApplyAuthCode(answer, "", "", 0);
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(answer, curl_easy_strerror(c.expected));
        EXPECT_TRUE(diag.out.empty()) << "nothing goes to standard output on a failed transfer";
        ASSERT_EQ(diag.err.size(), 1u);
        EXPECT_EQ(diag.err[0],
                  std::string("curl_easy_perform() failed: ") + curl_easy_strerror(c.expected) + "\n");
    }
}

TEST_F(FactoryClientTest, AnswersAreReturnedWhateverTheStatus) {
    struct Case {
        std::string fault;
        bool rootIsObject;
        int code;
        std::string message;
    };
    // An HTTP 500 with a JSON body is parsed like any other answer. Text that is not JSON gives a
    // null root, success false and code 0, so code 0 alone does not mean success.
    const std::vector<Case> cases = {
        {"error500", true, 100000500, "服务器内部错误"},
        {"garbage", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim_->SetFault(c.fault, 1));
        std::string answer;
        ASSERT_EQ(CFactoryClient(endpoint_, dealer_).ApplyAuthCode(answer, "", "", 0), 0);
        EXPECT_TRUE(IsValidUtf8(answer));
        FactoryAnswer parsed = ParseFactoryAnswer(answer);
        EXPECT_EQ(parsed.root.isObject(), c.rootIsObject);
        EXPECT_EQ(parsed.root.isNull(), !c.rootIsObject);
        EXPECT_FALSE(parsed.success);
        EXPECT_EQ(parsed.code, c.code);
        EXPECT_EQ(parsed.message, c.message);
    }
    // diag_ collects lines from both rows, so the first line belongs to error500 only while that
    // row comes first.
    ASSERT_FALSE(diag_.out.empty());
    EXPECT_EQ(diag_.out[0], "response code 500 \n");
}

TEST_F(FactoryClientTest, ChineseMessageArrivesWithTheSameCharacters) {
    std::string answer;
    // A wrong password still returns 0; the refusal shows only in the parsed answer.
    ASSERT_EQ(CFactoryClient(endpoint_, dealer_).Login("dealer1", "wrong", answer), 0);
    FactoryAnswer parsed = ParseFactoryAnswer(answer);
    EXPECT_FALSE(parsed.success);
    EXPECT_EQ(parsed.code, 100000003);
    EXPECT_EQ(parsed.message, "账号或密码错误");
}

TEST_F(FactoryClientTest, ApplyAuthCodeRefusesUnknownTypesWithoutTraffic) {
    // Counting logged requests before and after proves that the refusal happens inside the client,
    // before anything is sent.
    const size_t before = sim_->Requests().size();
    for (int type : {1, 2, -1, 100}) {
        SCOPED_TRACE(type);
        std::string answer = "old";
        EXPECT_EQ(CFactoryClient(endpoint_, dealer_).ApplyAuthCode(answer, "U1", "SN1", type), -1);
        EXPECT_EQ(answer, "参数错误");
    }
    EXPECT_EQ(sim_->Requests().size(), before);
    EXPECT_TRUE(diag_.All().empty());
}

TEST_F(FactoryClientTest, DiagnosticsNeverShowSecrets) {
    const std::string password = "p\"w\\1 中, x";
    std::string answer;
    ASSERT_EQ(CFactoryClient(endpoint_, dealer_).Login("dealer1", password, answer), 0);
    LoginAnswer login = ReadLoginAnswer(answer);
    ASSERT_TRUE(login.envelope.success);
    ASSERT_FALSE(login.accessToken.empty());
    // The report must carry the token just issued for the simulator to accept it.
    dealer_.accessToken = login.accessToken;
    ASSERT_EQ(CFactoryClient(endpoint_, dealer_)
                  .ReportDevice("M", "VLM1", "u1", "SN1", "", "", answer),
              0);
    EXPECT_TRUE(ReadReportAnswer(answer).envelope.success);

    const std::string all = diag_.All();
    // Shows that diagnostics were captured at all; without this, the searches for secrets below
    // would also pass on empty output.
    EXPECT_NE(all.find("response code 200"), std::string::npos);
    for (const std::string& secret : {password, std::string(kSimClientSecret), login.accessToken}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << "diagnostics show a secret";
    }
    EXPECT_NE(all.find("{\"code\":0,\"data\":{\"bind\":true}"), std::string::npos)
        << "answers without secrets are shown";
}

// The factory server may be reached over HTTPS: a server whose certificate the system does not
// trust is refused, never talked to.
TEST(FactoryClientTls, UntrustedCertificateIsRefused) {
    const std::string dir = FreshTestDir("tls");
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    // Written on the server thread and read only after join(), which orders the two accesses
    // without a lock.
    bool answered = false;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        answered = true;
        res.set_content("{\"success\":true}", "application/json");
    });
    // Binding before the thread starts makes the port known here. The loop below then waits up to
    // 5 s for the server to run before the client connects.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    FactoryEndpoint endpoint;
    endpoint.baseUrl = "https://127.0.0.1:" + std::to_string(port);
    endpoint.clientId = kSimClientId;
    endpoint.diagnostics = nullptr;
    DealerState dealer;
    std::string answer;
    int rc = CFactoryClient(endpoint, dealer).ApplyAuthCode(answer, "", "", 0);
    // The server is stopped and joined before the results are checked, since destroying a thread
    // that is still joinable ends the program.
    server.stop();
    serving.join();
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(answer, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_FALSE(answered) << "no request reached the untrusted server";
}

TEST(FactoryClientSchemes, OnlyHttpAndHttpsAreSpoken) {
    FactoryEndpoint endpoint;
    endpoint.diagnostics = nullptr;
    DealerState dealer;
    // libcurl can be built to speak these schemes, and the file URL could then return a local file
    // as an answer. The client must fail with the unsupported-protocol text instead.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(url);
        std::string answer;
        EXPECT_EQ(CFactoryClient(endpoint, dealer).Get(url, answer), -2);
        EXPECT_EQ(answer, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    }
}

}  // namespace

namespace {

// A loopback server answering every GET with `size` bytes.
class SizedAnswerServer {
public:
    explicit SizedAnswerServer(std::size_t size) {
        server_.Get(".*", [size](const httplib::Request&, httplib::Response& res) {
            std::string body = "{\"success\":true,\"message\":\"";
            // The opening text is 27 bytes and the closing 2, so size 100 is padded to 98 and ends
            // at exactly 100. Sizes of 29 or less give the shortest valid answer, 29 bytes.
            body.resize(size > body.size() + 2 ? size - 2 : body.size(), 'x');
            body += "\"}";
            res.set_content(body, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The constructor waits up to 10 s for the server to run, so a test can send its request
        // right away.
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // stop() makes listen_after_bind() return; only then can join() finish.
    ~SizedAnswerServer() {
        server_.stop();
        serving_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread serving_;
};

TEST(FactoryClientLimits, AnswersAboveOneMebibyteAreRefused) {
    struct Case {
        std::size_t size;
        int rc;
    };
    // The first two rows sit on either side of the limit: exactly the maximum is accepted, one
    // byte more is refused. The last, 67,108,864 bytes, is far beyond it.
    for (const Case c : {Case{kMaxFactoryAnswerBytes, 0}, Case{kMaxFactoryAnswerBytes + 1, -2},
                         Case{64u << 20, -2}}) {
        SCOPED_TRACE(c.size);
        SizedAnswerServer server(c.size);
        FactoryEndpoint endpoint;
        endpoint.diagnostics = nullptr;
        DealerState dealer;
        std::string answer;
        EXPECT_EQ(CFactoryClient(endpoint, dealer).Get(server.Url(), answer), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(answer.size(), c.size);
            // Parsing succeeds only if the closing quote and brace arrived, so the largest allowed
            // answer was not cut short.
            EXPECT_TRUE(ParseFactoryAnswer(answer).success);
        } else {
            EXPECT_EQ(answer, kAnswerTooLarge);
        }
    }
}

TEST(FactoryClientLimits, ATokenWithALineBreakIsNeverSent) {
    SizedAnswerServer server(100);
    FactoryEndpoint endpoint;
    endpoint.diagnostics = nullptr;
    DealerState dealer;
    // Placed in a header as it stands, the CR LF would end the token's line and turn the rest into
    // a separate X-Injected header.
    dealer.accessToken = "tok\r\nX-Injected: 1";
    std::string answer;
    // The server is running and would answer, so -1 shows that the client refused the token before
    // sending.
    EXPECT_EQ(CFactoryClient(endpoint, dealer).Get(server.Url(), answer), -1);
    EXPECT_EQ(answer, kTokenRefused);
}

}  // namespace
