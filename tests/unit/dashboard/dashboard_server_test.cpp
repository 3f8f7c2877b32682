// The dashboard's server over HTTP on loopback: what it refuses (and with which status), that
// no request reaches a file, that a token is asked of every request, and the live run as
// server-sent events.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dashboard/dashboard_server.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "line_fixture.h"
#include "temp_dir.h"

namespace velmora {
namespace {

// Runs a real server over the line day and talks to it through an HTTP client. Tests call Serve()
// themselves, since each chooses its own options. Members are destroyed in reverse order, so the
// client and the server go before the source they read from, and the folder goes last.
class ServerTest : public ::testing::Test {
protected:
    void Serve(DashboardOptions options) {
        ASSERT_TRUE(testing::WriteLineDay(path));
        // Port 0 lets the system pick a free one, so tests running side by side do not collide.
        // The real number comes from port() after Start(), which is why the client is made last.
        options.listen = {"127.0.0.1", 0};
        options.chartJsPath = dir / "chart.min.js";
        dir.Put("chart.min.js", "window.Chart = function () {};");
        server = std::make_unique<DashboardServer>(source, std::move(options));
        std::string why;
        ASSERT_TRUE(server->Start(&why)) << why;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(5, 0);
    }
    // The result is empty when no answer arrived at all, so tests check it before reading a status
    // where a lost connection is possible.
    httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
        return client->Get(target.c_str(), headers);
    }

    testing::TempDir dir;
    std::string path = dir / "Results/results.sqlite";
    SqliteDashboardSource source{path};
    std::unique_ptr<DashboardServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServerTest, ThePageItsScriptsAndTheApiAnswer) {
    Serve({});
    // The API targets name the line day and one of its records, so the answers are built from
    // stored runs and not from an empty day.
    for (const char* target : {"/", "/dashboard.js", "/dashboard.css", "/chart.js", "/api/info",
                               "/api/summary?from=2025-03-05", "/api/pareto?from=2025-03-05", "/api/runs?from=2025-03-05",
                               "/api/measurements?from=2025-03-05", "/api/measurements/wifi.link_quality?from=2025-03-05",
                               "/api/runs/00000000-0000-4000-8000-000000000001"}) {
        const auto r = Get(target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 200) << target << " " << r->body;
        // The policy header is expected on the page, the scripts and the API answers alike.
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    }
    EXPECT_NE(Get("/")->body.find("<script src=\"chart.js\""), std::string::npos);  // never from the internet
    EXPECT_EQ(Get("/chart.js")->body, "window.Chart = function () {};");
}

TEST_F(ServerTest, BadQuestionsAreRefusedWithTheReason) {
    Serve({});
    // The says text is a fragment of the error, enough to show which rule refused the request.
    // 2025-02-30 has the right form but is no real day. A malformed record id is a 400, while a
    // well-formed one that is not stored is a 404.
    const struct {
        const char* target;
        int status;
        const char* says;
    } cases[] = {
        {"/api/summary?from=2025-02-30", 400, "from wants a day as YYYY-MM-DD"},
        {"/api/summary?from=yesterday", 400, "from wants a day"},
        {"/api/summary?from=2025-03-05&to=2025-03-04", 400, "to comes before from"},
        {"/api/summary?from=2023-01-01&to=2025-03-05", 400, "at most 366 days"},
        {"/api/summary?from=2025-03-05&from=2025-03-06", 400, "given more than once"},
        {"/api/summary?day=2025-03-05", 400, "unknown parameter 'day'"},
        {"/api/summary?station=%01line", 400, "station wants"},
        {"/api/runs?page=0", 400, "page wants a whole number from 1"},
        {"/api/runs?page=-1", 400, "page wants"},
        {"/api/runs?per_page=201", 400, "per_page wants a whole number from 1 to 200"},
        {"/api/runs?per_page=1e3", 400, "per_page wants"},
        {"/api/runs?outcome=SKIP", 400, "outcome wants PASS"},
        {"/api/runs?outcome=pass%27%20OR%201=1", 400, "outcome wants PASS"},
        {"/api/runs/3f2a9c1e", 400, "record id"},
        {"/api/runs/00000000-0000-4000-8000-00000000000Z", 400, "record id"},
        {"/api/runs/00000000-0000-4000-8000-000000000001?x=1", 400, "no parameters"},
        {"/api/runs/00000000-0000-4000-8000-000000000099", 404, "no run with the record id"},
        {"/api/measurements/wifi.link_quality%27--", 400, "a measurement is named"},
        {"/api/measurements/..", 400, "a measurement is named"},
        {"/api/events?page=2", 400, "unknown parameter 'page'"},
        {"/api/nothing", 404, "no such page or endpoint"},
    };
    for (const auto& c : cases) {
        const auto r = Get(c.target);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.target << " " << r->body;
        Json::Value body;
        // Refusals are JSON with an error field, an unknown endpoint's included, so a client can
        // read them in one way.
        ASSERT_TRUE(Json::Reader().parse(r->body, body)) << c.target << " " << r->body;
        EXPECT_NE(body["error"].asString().find(c.says), std::string::npos) << c.target << " " << r->body;
    }
    const auto post = client->Post("/api/summary", "x", "text/plain");
    ASSERT_TRUE(post);
    // The target exists, so the method is what is refused: 405 rather than 404.
    EXPECT_EQ(post->status, 405);
    // A page elsewhere that reaches this computer's dashboard through a name of its own.
    const auto rebound = Get("/api/summary", {{"Host", "dashboard.example.com"}});
    ASSERT_TRUE(rebound);
    // The connection itself comes from loopback like the others, so the Host header is what has to
    // give it away.
    EXPECT_EQ(rebound->status, 403);
}

TEST_F(ServerTest, NoRequestReachesAFile) {
    Serve({});
    // The file lies beside chart.min.js, in a folder the server does read from, so a path joined
    // to that folder would find it.
    dir.Put("secret.txt", "not for the web");
    // Plain dots, encoded dots, encoded slashes and absolute paths are tried apart, because a
    // check made before decoding would miss the encoded forms.
    for (const std::string& target : std::vector<std::string>{"/../secret.txt", "/%2e%2e/secret.txt", "/chart.js/../../secret.txt", "/api/runs/..%2F..%2Fsecret.txt",
          "/api/measurements/..%2Fsecret.txt", "/" + dir.path() + "/secret.txt", "/etc/passwd", "/..%2F..%2Fetc%2Fpasswd"}) {
        const auto r = Get(target);
        ASSERT_TRUE(r) << target;
        EXPECT_NE(r->status, 200) << target;
        EXPECT_EQ(r->body.find("not for the web"), std::string::npos) << target;
        // An account list in /etc/passwd normally starts with root:, so this text in a body would
        // mean that file was served.
        EXPECT_EQ(r->body.find("root:"), std::string::npos) << target;
    }
}

TEST_F(ServerTest, WithATokenEveryRequestMustCarryIt) {
    DashboardOptions options;
    options.token = "line-token-7f3a";
    Serve(std::move(options));
    for (const char* target : {"/", "/dashboard.js", "/api/summary", "/api/events", "/chart.js"}) {
        // Three refusals for each target: no token, a token cut short, and one that differs in its
        // last character. A comparison by prefix would let the second through.
        EXPECT_EQ(Get(target)->status, 401) << target;
        EXPECT_EQ(Get(target, {{"Authorization", "Bearer line-token"}})->status, 401) << target;
        EXPECT_EQ(Get(std::string(target) + "?token=line-token-7f3b")->status, 401) << target;
    }
    EXPECT_EQ(Get("/api/summary", {{"Authorization", "Bearer line-token-7f3a"}})->status, 200);
    // Opening the page with the token in its address answers with a cookie, so later requests need
    // not repeat the token there.
    const auto first = Get("/?token=line-token-7f3a");
    ASSERT_EQ(first->status, 200);
    const std::string cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    // Keeps the name=value part before the first semicolon, which is what a browser sends back;
    // attributes such as HttpOnly are not returned.
    const std::string pair = cookie.substr(0, cookie.find(';'));
    // The cookie has to be found behind another one in the same header.
    EXPECT_EQ(Get("/api/pareto", {{"Cookie", "lang=en; " + pair}})->status, 200);
    // The added x makes it a different cookie name, so a plain text search for the pair would
    // wrongly accept it.
    EXPECT_EQ(Get("/api/pareto", {{"Cookie", "x" + pair}})->status, 401);
    // The refusal never shows the token.
    EXPECT_EQ(Get("/api/summary")->body.find("line-token"), std::string::npos);
}

TEST(DashboardServer, BeyondLoopbackItWillNotListenWithoutAToken) {
    testing::TempDir dir;
    SqliteDashboardSource source(dir / "results.sqlite");
    DashboardOptions options;
    options.listen = {"0.0.0.0", 0};
    DashboardServer server(source, std::move(options));
    std::string why;
    EXPECT_FALSE(server.Start(&why));
    EXPECT_NE(why.find("set DashboardToken in Data/deploy.ini"), std::string::npos) << why;
}

TEST_F(ServerTest, TheLiveRunArrivesAsEventsWhileTheStationWrites) {
    DashboardOptions options;
    // A short interval brings the new run well within the client's read timeout of 5 seconds.
    options.liveIntervalMs = 20;
    Serve(std::move(options));
    // The station starts a new camera while the page listens.
    RunRecord running = testing::SmallRecord("00000000-0000-4000-8000-0000000000aa", "S9", testing::kLineStart + 3600000);
    // It starts an hour after kLineStart, later than S5 at six minutes, so it becomes the latest
    // run. It has no end time yet.
    running.outcome = Outcome::Running;
    running.endTimeMillis = 0;
    std::vector<std::string> events;
    std::string pending;
    ResultsStore store(path);
    const auto r = client->Get("/api/events", [&](const char* data, size_t n) {
        pending.append(data, n);
        // Network chunks need not match events: one may hold half an event or several. The text is
        // collected and cut at each blank line, and an unfinished rest stays in pending for the
        // next call.
        for (size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
            events.push_back(pending.substr(0, end));
            // Written only after the first event has arrived; any earlier, and the first event
            // could already show S9 instead of S5.
            if (events.size() == 1) store.Write(running);
        }
        // Returning false makes the client drop the connection, which otherwise stays open for
        // further events.
        return events.size() < 2;  // the run before, then the new one
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("event: run\ndata: {", 0), 0u) << events[0];
    EXPECT_NE(events[0].find("\"serial\":\"S5\""), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("\"serial\":\"S9\""), std::string::npos) << events[1];
    EXPECT_NE(events[1].find("\"outcome\":\"RUNNING\""), std::string::npos) << events[1];
    EXPECT_NE(events[1].find("41.5% < 50%"), std::string::npos) << events[1];  // its lines so far
}

TEST_F(ServerTest, StoppingEndsOpenEventStreams) {
    Serve({});
    // Atomic because the listener thread sets them while the test thread reads them.
    std::atomic<bool> heard{false}, ended{false};
    std::thread listener([&] {
        httplib::Client c("127.0.0.1", server->port());
        c.Get("/api/events", [&](const char*, size_t) {
            heard = true;
            return true;  // listens for ever: only the server can end it
        });
        ended = true;
    });
    // Waits up to 500 x 10 ms = 5 s for the first event, so that Stop() meets a stream that is
    // really open.
    for (int i = 0; i < 500 && !heard; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(heard.load());
    // The stream is still running here, so its end below can be put down to Stop().
    EXPECT_FALSE(ended.load());
    server->Stop();  // hangs here if the stream kept its worker
    // The listener sets ended after its request returns, so once it is joined the flag is final.
    listener.join();
    EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace velmora
