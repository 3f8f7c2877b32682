/*
 * Serves the dashboard's page, its JSON answers and the live run over HTTP on a thread of its own.
 * Start refuses an address beyond loopback without a token, reads Chart.js, sets the routes,
 * binds, and only then starts the thread. A request first meets the pre-routing handler, which
 * checks method, Host and token; the route's handler then asks api_, and Answer writes the result.
 * An event stream holds its worker until the client leaves or Stop sets stopping_, so Stop wakes
 * the streams before it waits for the thread.
 */
#include "dashboard/dashboard_server.h"

#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "dashboard/dashboard_page.h"

namespace velmora {
namespace {

constexpr const char* kCookie = "velmora_dashboard";
// The page and its scripts come from this server only; nothing is fetched from anywhere else.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// A client that keeps the line quiet for this long gets a comment, so proxies keep the stream.
constexpr int kKeepAliveMs = 15000;

// Handed to api_ as a function, not as a value, so the day can be asked for anew while the server
// runs past midnight.
std::string Today() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return LocalDay(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RequestParams ParamsOf(const httplib::Request& req) { return {req.params.begin(), req.params.end()}; }

void Answer(httplib::Response& res, const ApiAnswer& a) {
    res.status = a.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(a.body, "application/json; charset=utf-8");
}

void Page(httplib::Response& res, std::string_view body, const char* type) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(body), type);
}

// What a browser on this computer names a loopback server: 127.x.x.x or localhost, with the
// port. Anything else is a page elsewhere reaching in through a name that points here.
bool LoopbackHost(const std::string& host) {
    const std::string name = host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    return name == "localhost" || ListenAddress{name, 0}.Loopback();
}

std::string CookieValue(const std::string& header) {
    const std::string key = std::string(kCookie) + "=";
    size_t at = 0;
    while ((at = header.find(key, at)) != std::string::npos) {
        // The name must start the header or follow a separator, or a cookie whose name merely ends
        // in velmora_dashboard would match.
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            const size_t begin = at + key.size();
            return header.substr(begin, header.find(';', begin) - begin);
        }
        at += key.size();
    }
    return {};
}

bool SameSecret(std::string_view a, std::string_view b) {
    // sodium_memcmp takes the same time wherever the bytes differ, but it reads equally many bytes
    // of both texts, so the lengths are compared first. Two empty texts are equal, so callers must
    // not ask with an empty token.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The source is kept by reference and must outlive the server. api_ reads options_, which is
// declared before it and so already filled; the parameter has been moved from by then.
DashboardServer::DashboardServer(DashboardSource& source, DashboardOptions options)
    : source_(source),
      options_(std::move(options)),
      api_(source_, Today, options_.language),
      http_(std::make_unique<httplib::Server>()) {}

DashboardServer::~DashboardServer() { Stop(); }

std::string DashboardServer::Url() const { return "http://" + options_.listen.host + ":" + std::to_string(port_) + "/"; }

bool DashboardServer::Authorised(const std::string& header, const std::string& cookie, const std::string& query) const {
    // `token` looks into `opened`, so the opened secret has to stay alive until the comparisons
    // are done. A missing header or parameter comes as empty text, which cannot equal a token that
    // is not empty.
    const LockedSecret opened = options_.token.Open();
    const std::string_view token = opened.view();
    const std::string bearer = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
    return SameSecret(bearer, token) || SameSecret(CookieValue(cookie), token) || SameSecret(query, token);
}

bool DashboardServer::Start(std::string* why) {
    if (!options_.listen.Loopback() && options_.token.empty()) {
        *why = "the dashboard listens on " + options_.listen.host +
               " (beyond this computer) only with a token: set DashboardToken in Data/deploy.ini to a long random "
               "text, or listen on 127.0.0.1";
        return false;
    }
    chart_js_ = ReadFile(options_.chartJsPath);
    Route();
    if (options_.listen.port == 0) {
        port_ = http_->bind_to_any_port(options_.listen.host);
        // bind_to_any_port gives a negative number on failure; port_ at 0 marks a failed bind for
        // both branches.
        if (port_ <= 0) port_ = 0;
    } else if (http_->bind_to_port(options_.listen.host, options_.listen.port)) {
        port_ = options_.listen.port;
    }
    if (port_ == 0) {
        *why = "the dashboard cannot listen on " + options_.listen.Text() +
               " (the port is taken or the address is not this computer's): choose another with --listen ADDR:PORT";
        return false;
    }
    // Binding is already done on the caller's thread, so Start itself can report a taken port; the
    // new thread only serves.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    return true;
}

void DashboardServer::Stop() {
    {
        // Set under the mutex the streams wait with: otherwise a stream between its check of
        // stopping_ and its wait could miss the wake-up and sleep out its interval.
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    if (thread_.joinable()) {
        http_->stop();
        thread_.join();
    }
}

void DashboardServer::Route() {
    httplib::Server& s = *http_;
    s.set_payload_max_length(4096);  // nothing is ever sent to the dashboard but its questions
    s.set_read_timeout(5, 0);
    s.set_keep_alive_max_count(100);
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Set before the checks, so the refusals below carry these headers as well.
        res.set_header("Content-Security-Policy", kPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (req.method != "GET" && req.method != "HEAD") {
            Answer(res, DashboardApi::Refused(405, "the dashboard only reads: ask with GET"));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only for loopback: beyond it the names that lead here are not known, and the token is
        // required instead. localhost:8090 passes, station7:8090 gets 403.
        if (options_.listen.Loopback() && !LoopbackHost(req.get_header_value("Host"))) {
            Answer(res, DashboardApi::Refused(403, "ask this computer's dashboard by 127.0.0.1 or localhost"));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (options_.token.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const std::string query = req.get_param_value("token");
        if (!Authorised(req.get_header_value("Authorization"), req.get_header_value("Cookie"), query)) {
            Answer(res, DashboardApi::Refused(401, "this dashboard wants its token: open it as "
                                                   "http://ADDRESS:PORT/?token=TOKEN (DashboardToken of deploy.ini)"));
            return httplib::Server::HandlerResponse::Handled;
        }
        // The page's own requests (scripts, API, events) carry the cookie from now on.
        if (!query.empty())
            res.set_header("Set-Cookie", std::string(kCookie) + "=" + query + "; Path=/; HttpOnly; SameSite=Strict");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Get("/", [](const httplib::Request&, httplib::Response& res) { Page(res, kDashboardHtml, "text/html; charset=utf-8"); });
    s.Get("/dashboard.css", [](const httplib::Request&, httplib::Response& res) {
        Page(res, kDashboardCss, "text/css; charset=utf-8");
    });
    s.Get("/dashboard.js", [](const httplib::Request&, httplib::Response& res) {
        Page(res, kDashboardJs, "text/javascript; charset=utf-8");
    });
    s.Get("/chart.js", [this](const httplib::Request&, httplib::Response& res) {
        if (chart_js_.empty()) {
            res.status = 404;
            res.set_content("// Chart.js is not installed (Debian package libjs-chart.js)", "text/javascript");
            return;
        }
        Page(res, chart_js_, "text/javascript; charset=utf-8");
    });

    // Makes a route handler of an endpoint of api_. `endpoint` is captured by value because the
    // handler outlives this call.
    auto api = [this](ApiAnswer (DashboardApi::*endpoint)(const RequestParams&)) {
        return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            Answer(res, (api_.*endpoint)(ParamsOf(req)));
        };
    };
    s.Get("/api/info", api(&DashboardApi::Info));
    s.Get("/api/summary", api(&DashboardApi::Summary));
    s.Get("/api/pareto", api(&DashboardApi::Pareto));
    s.Get("/api/runs", api(&DashboardApi::Runs));
    s.Get("/api/measurements", api(&DashboardApi::MeasurementNames));
    s.Get(R"(/api/runs/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        Answer(res, api_.Run(req.matches[1], ParamsOf(req)));
    });
    s.Get(R"(/api/measurements/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        Answer(res, api_.Measurement(req.matches[1], ParamsOf(req)));
    });
    s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        const Checked<std::string> station = api_.CheckEventsStation(ParamsOf(req));
        if (!station.value) return Answer(res, DashboardApi::Refused(400, station.error));
        // fetch_add gives the count before this stream: with 4 allowed, 0 to 3 go on, and 4 is
        // refused and taken back. Counting before testing keeps two requests from sharing the last
        // place. The callback at the end of this route gives the place back when a stream ends.
        if (streams_.fetch_add(1) >= options_.maxEventStreams) {
            --streams_;
            return Answer(res, DashboardApi::Refused(503, "too many live views are open: close one and try again"));
        }
        struct Stream {
            std::string station, last;
            std::chrono::steady_clock::time_point quietSince = std::chrono::steady_clock::now();
        };
        // Shared, because the provider is called again and again and its state must last from one
        // call to the next. `last` starts empty, so while there is no live run nothing is sent
        // until the keep-alive.
        auto stream = std::make_shared<Stream>(Stream{*station.value, {}});
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](size_t, httplib::DataSink& sink) {
                std::string error;
                const std::string live = api_.LiveRun(stream->station, &error);
                std::string event;
                // A blank line ends an event. A problem is sent again at each look while it lasts,
                // a run only when it differs from what was last seen.
                if (!error.empty())
                    event = "event: problem\ndata: " + DashboardApi::Refused(503, error).body + "\n\n";
                else if (live != stream->last)
                    event = "event: run\ndata: " + (live.empty() ? std::string("null") : live) + "\n\n";
                else if (std::chrono::steady_clock::now() - stream->quietSince > std::chrono::milliseconds(kKeepAliveMs))
                    event = ": still here\n\n";
                if (!event.empty()) {
                    if (!sink.write(event.data(), event.size())) return false;
                    stream->last = live;
                    stream->quietSince = std::chrono::steady_clock::now();
                }
                // Locked only for the wait, so a slow read of the live run holds up neither the
                // other streams nor Stop's setting of stopping_.
                std::unique_lock<std::mutex> lock(stop_mutex_);
                stop_cv_.wait_for(lock, std::chrono::milliseconds(options_.liveIntervalMs), [this] { return stopping_; });
                if (stopping_) {
                    sink.done();
                    return false;
                }
                return true;
            },
            [this](bool) { --streams_; });
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Refusals made by the handlers come through here too and keep the reason in their body;
        // only errors without a body get a text.
        if (!res.body.empty()) return;
        Answer(res, DashboardApi::Refused(res.status, res.status == 404 ? "no such page or endpoint (see docs/dashboard.md)"
                                                                        : "the request could not be answered"));
    });
}

}  // namespace velmora
