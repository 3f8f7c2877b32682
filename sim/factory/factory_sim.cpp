/*
 * Runs an HTTP server that plays the partner API for dealers, with accounts, tokens, device
 * reports and authorisation codes kept in a store. Prepare opens the store and registers the
 * routes, then Bind takes the port and Serve answers until Stop. A connection carries one request
 * through FdStream, which keeps the raw head in a thread-local for the header checks. The API
 * handlers run inside a wrapper that records the request, applies the current fault and checks the
 * client first. Admin endpoints change the fault, the clock and the dealers while the server runs;
 * separate mutexes guard the store, the fault and the recorded requests.
 */
#include "factory_sim.h"

#include <climits>

#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace factorysim {

namespace {

// Error codes of the API (docs/factory-api.md).
constexpr int kCodeClient = 100000001;       // Authorization header missing or wrong client
// Also the code for a wrong path, method or content type; there the HTTP status tells the cases
// apart.
constexpr int kCodeBadRequest = 100000002;   // malformed request
constexpr int kCodeBadLogin = 100000003;     // account or password wrong
constexpr int kCodeTokenExpired = 100000004;
constexpr int kCodeTokenUnknown = 100000005;
constexpr int kCodeServer = 100000500;       // the server's own failure

// Set by a handler when the "close" fault wants the connection dropped without an answer;
// the connection's stream then refuses to write.
thread_local bool t_dropConnection = false;
// Set when the "cut" fault lets the request be handled and stored, then drops its answer.
thread_local bool t_cutAnswer = false;

// The request head as received on this connection (one request per connection). The parsed
// headers of the HTTP library drop headers with an empty value, but the token header is sent
// empty when there is no token, and that must be seen and counted.
thread_local std::string t_rawHead;
// The limit is tested before appending, so the kept head can exceed it by up to one read.
constexpr size_t kMaxRawHead = 64 * 1024;

// Collects what recv delivers until the blank line that ends the head has arrived. The last piece
// may carry the first bytes of the body with it; RawHeaders cuts them off. Failed reads and a
// closed connection (n <= 0) add nothing.
void KeepRawHead(const char* data, ssize_t n) {
    if (n <= 0 || t_rawHead.find("\r\n\r\n") != std::string::npos) return;
    if (t_rawHead.size() < kMaxRawHead) t_rawHead.append(data, static_cast<size_t>(n));
}

// The header lines of the raw head, in order, values with surrounding blanks removed.
std::vector<std::pair<std::string, std::string>> RawHeaders() {
    std::vector<std::pair<std::string, std::string>> headers;
    // If no blank line has arrived, find gives npos and substr takes everything received so far.
    std::string head = t_rawHead.substr(0, t_rawHead.find("\r\n\r\n"));
    size_t pos = head.find("\r\n");  // skip the request line
    while (pos != std::string::npos) {
        size_t start = pos + 2;
        pos = head.find("\r\n", start);
        std::string line = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        size_t colon = line.find(':');
        // `pos` has already moved to the next line end, so skipping a line without a colon can't
        // loop forever.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t");
        // A value of blanks alone becomes an empty string but the header stays in the list:
        // "KovToken:  abc " gives "abc", and "KovToken:" gives "".
        value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
        headers.emplace_back(line.substr(0, colon), value);
    }
    return headers;
}

// Names are compared without regard to case, as HTTP requires, and repeated headers all come back.
// An absent header gives an empty vector, one sent without a value gives a vector holding one
// empty string; callers rely on that difference.
std::vector<std::string> RawHeaderValues(const char* name) {
    std::vector<std::string> values;
    for (auto& [n, v] : RawHeaders()) {
        if (strcasecmp(n.c_str(), name) == 0) values.push_back(v);
    }
    return values;
}

// The httplib stream over one accepted socket. It borrows the descriptor: process_and_close_socket
// closes it after the request. The head flags belong to a single request, so a stream must not be
// reused for a second one.
class FdStream : public httplib::Stream {
public:
    FdStream(int fd, int readMs, int writeMs) : fd_(fd), readMs_(readMs), writeMs_(writeMs) {}
    bool is_readable() const override { return Wait(POLLIN, readMs_); }
    bool is_writable() const override { return Wait(POLLOUT, writeMs_); }
    ssize_t read(char* ptr, size_t size) override {
        // A request whose head declares no body has an empty one. httplib instead reads a POST
        // or PUT without Content-Length or chunked encoding up to the end of the connection,
        // which a client waiting for its answer never sends: the read time-out then turned
        // `curl -X POST URL` into a 400 after 5 s. Ending the stream after such a head lets
        // httplib's own "read to the end" finish at once with an empty body.
        if (headDone_ && !headDeclaresBody_) return 0;
        // A time-out counts as a read error (-1), unlike the 0 that means the end of the stream.
        if (!is_readable()) return -1;
        ssize_t n;
        do {
            n = ::recv(fd_, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        // The bytes must be kept before the test below, which looks for the end of the head in
        // t_rawHead.
        KeepRawHead(ptr, n);
        if (!headDone_ && t_rawHead.find("\r\n\r\n") != std::string::npos) {
            headDone_ = true;
            // Presence alone counts here, so "Content-Length: 0" also declares a body and leaves
            // it to httplib to read none.
            headDeclaresBody_ = !RawHeaderValues("Content-Length").empty() ||
                                !RawHeaderValues("Transfer-Encoding").empty();
        }
        return n;
    }
    // Refusing to write is how the "close" and "cut" faults take effect: httplib builds its answer
    // as usual, but no byte leaves. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE, which by default would end the whole process. A short write returns
    // the smaller count.
    ssize_t write(const char* ptr, size_t size) override {
        if (t_dropConnection || !is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(false, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // True means the next call won't block, which includes a hang-up or socket error; recv or send
    // then reports it. A time-out gives false. A signal restarts the wait with the full time.
    bool Wait(short events, int ms) const {
        pollfd p{fd_, events, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, ms);
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    }
    void Address(bool peer, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int rc = peer ? getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&addr);
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        ip = text;
    }
    int fd_, readMs_, writeMs_;
    bool headDone_ = false;
    bool headDeclaresBody_ = false;
};

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

void Answer(httplib::Response& res, int status, const Json::Value& body) {
    res.status = status;
    res.set_content(Compact(body), "application/json;charset=UTF-8");
}

// The success envelope. It has the same four members as the failure envelope, so a client can read
// `success` and `code` before it looks at `data`.
void Success(httplib::Response& res, const Json::Value& data) {
    Json::Value v(Json::objectValue);
    v["success"] = true;
    v["code"] = 0;
    v["message"] = "";
    v["data"] = data;
    Answer(res, 200, v);
}

// HTTP status and envelope code are independent: a wrong password is sent with status 200 and
// kCodeBadLogin. `data` is present but null.
void Failure(httplib::Response& res, int status, int code, const std::string& message) {
    Json::Value v(Json::objectValue);
    v["success"] = false;
    v["code"] = code;
    v["message"] = message;
    v["data"] = Json::Value(Json::nullValue);
    Answer(res, status, v);
}

// True only for a well-formed JSON object. strictRoot still lets an array through, hence the
// isObject test. Nesting deeper than stackLimit makes jsoncpp throw rather than return false, so
// the exception is turned into an ordinary parse failure. After a false result `root` must not be
// used.
bool ParseObject(const std::string& body, Json::Value& root) {
    Json::CharReaderBuilder b;
    b["stackLimit"] = 64;
    b["strictRoot"] = true;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    try {
        return reader->parse(body.data(), body.data() + body.size(), &root, &errors) &&
               root.isObject();
    } catch (const std::exception&) {
        return false;
    }
}

// A string member, or nullopt when missing or of another type.
std::optional<std::string> StringMember(const Json::Value& obj, const char* name) {
    // find neither adds a missing member nor converts types, so the number 5 or the boolean true
    // counts as absent, although asString alone would have converted them.
    const Json::Value* v = obj.find(name, name + std::strlen(name));
    if (v == nullptr || !v->isString()) return std::nullopt;
    return v->asString();
}

// The login body with the values of "password" and "clientSecret" replaced by "***", the rest
// byte for byte, so the recorded request shows the member order without the secrets.
std::string RedactSecrets(const std::string& body) {
    // Scans the text instead of parsing it, so a malformed body can be recorded as well. In
    // {"password":"x"} the first string becomes lastKey, the colon sets expectValue, and the next
    // string is therefore replaced. lastKey keeps its quotes, which is why the comparisons include
    // them.
    std::string out;
    std::string lastKey;
    bool expectValue = false;
    size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c != '"') {
            if (c == ':') expectValue = true;
            else if (c == ',' || c == '{' || c == '}') expectValue = false;
            out += c;
            ++i;
            continue;
        }
        // Finds the closing quote. A backslash skips two characters, so an escaped quote doesn't
        // end the string.
        size_t end = i + 1;
        while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
        // An unterminated string, or a backslash as the last character, can carry `end` past the
        // body. Clamping it to the last index lets the rest be taken as one token and ends the
        // loop.
        end = std::min(end, body.size() - 1);
        std::string token = body.substr(i, end - i + 1);
        if (expectValue && (lastKey == "\"password\"" || lastKey == "\"clientSecret\"")) {
            out += "\"***\"";
        } else {
            out += token;
        }
        // Only a string outside a value position becomes the key; otherwise a value would replace
        // the name it belongs to.
        if (!expectValue) lastKey = token;
        expectValue = false;
        i = end + 1;
    }
    return out;
}

bool IsLoopbackPeer(const std::string& addr) {
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

// The match is exact, including case. `mode` is left untouched for an unknown name, so a caller
// must look at the result before using it. A new mode needs an entry here and in FaultModeName.
bool ParseFaultMode(const std::string& text, FaultMode& mode) {
    static const std::pair<const char*, FaultMode> names[] = {
        {"none", FaultMode::None},   {"error500", FaultMode::Error500},
        {"garbage", FaultMode::Garbage}, {"close", FaultMode::Close},
        {"delay", FaultMode::Delay},   {"refuse", FaultMode::Refuse},
        {"cut", FaultMode::Cut}};
    for (const auto& [name, m] : names) {
        if (text == name) {
            mode = m;
            return true;
        }
    }
    return false;
}

// The reverse of ParseFaultMode; None takes the default branch.
const char* FaultModeName(FaultMode mode) {
    switch (mode) {
        case FaultMode::Error500: return "error500";
        case FaultMode::Garbage: return "garbage";
        case FaultMode::Close: return "close";
        case FaultMode::Delay: return "delay";
        case FaultMode::Refuse: return "refuse";
        case FaultMode::Cut: return "cut";
        default: return "none";
    }
}

// Runs one request on a socket and closes it. Closing after each request is what ties t_rawHead to
// a single request; with keep-alive, a second request would be checked against the first one's
// headers. The time-outs are combined into milliseconds for poll: 5 s and 250000 us make 5250.
bool SimHttpServer::process_and_close_socket(socket_t sock) {
    FdStream stream(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                    static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    // Thread-locals outlive a connection when the thread serves another, so the old head and drop
    // flag have to go before the first read.
    t_dropConnection = false;
    t_rawHead.clear();
    bool closed = false;
    bool ok = process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
    t_dropConnection = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

// The starting fault comes from the options and can be replaced later through /admin/fault. A
// positive `remaining` counts down, 0 means no fault, a negative one never runs out.
FactorySim::FactorySim(SimOptions options) : options_(std::move(options)) {
    fault_.mode = options_.fault;
    fault_.remaining = options_.faultCount;
    fault_.delayMs = options_.delayMs;
}

// The store must be open before dealers can be written, and the routes come last so that handlers
// exist only over a ready store. storeMutex_ isn't taken because no request is served yet. It
// stops at the first failure.
bool FactorySim::Prepare(std::string& error) {
    if (!store_.Open(options_.database, error)) return false;
    for (const DealerSeed& seed : options_.dealers) {
        if (!store_.UpsertDealer(seed, options_.hashCost, error)) return false;
    }
    Routes();
    return true;
}

int FactorySim::Bind() {
    // httplib's default also sets SO_REUSEPORT, with which a second factory-sim on the same
    // port starts and the kernel splits the clients between the two. SO_REUSEADDR alone still
    // allows a quick restart but no second listener.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Port 0 lets the system choose a free port. The return value is the port actually bound, or
    // -1 on failure.
    if (options_.port == 0) return server_.bind_to_any_port(options_.bind);
    return server_.bind_to_port(options_.bind, options_.port) ? options_.port : -1;
}

// Blocks its caller until Stop is called from elsewhere, and needs a successful Bind first.
void FactorySim::Serve() { server_.listen_after_bind(); }
void FactorySim::Stop() { server_.stop(); }

// Seconds since the epoch plus the offset set by /admin/clock. Tokens get their expiry from this
// clock and are checked against it, so moving the offset forward ages them without waiting.
int64_t FactorySim::Now() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() +
           clockOffset_.load();
}

// httplib takes the first route that matches, so the order of registration matters: the exact API
// paths come before the /api/.* patterns, which would otherwise swallow them.
void FactorySim::Routes() {
    // The limit is 1 MiB. httplib answers a larger body with 413 itself, and the error handler
    // below adds the envelope.
    server_.set_payload_max_length(1 << 20);  // the API's bodies are a few hundred bytes
    auto api = [this](auto handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            // Recording comes first so that requests hit by a fault show up too. The fault comes
            // before the client check, so it also strikes callers with a wrong client id. A
            // request that CheckClient refuses still gets its 401 under the "cut" fault.
            Record(req);
            t_cutAnswer = false;
            if (ApplyFault(res, req.path == "/api/partner/device/report")) return;
            if (!CheckClient(req, res)) return;
            (this->*handler)(req, res);
            // Handled and stored; the client never hears of it.
            if (t_cutAnswer) t_dropConnection = true;
        };
    };
    server_.Post(std::string("/api/partner/account/login"), api(&FactorySim::HandleLogin));
    server_.Post(std::string("/api/partner/device/report"), api(&FactorySim::HandleReport));
    server_.Get(std::string("/api/partner/authLimit/apply"), api(&FactorySim::HandleApply));
    server_.Post(std::string("/api/partner/authLimit/result"), api(&FactorySim::HandleResult));

    // Without the admin option these routes don't exist and their paths end in the 404 of the
    // error handler.
    if (options_.admin) {
        server_.Post("/admin/fault", [this](const httplib::Request& req, httplib::Response& res) {
            if (AdminAllowed(req, res)) HandleAdminFault(req, res);
        });
        server_.Post("/admin/clock", [this](const httplib::Request& req, httplib::Response& res) {
            if (AdminAllowed(req, res)) HandleAdminClock(req, res);
        });
        server_.Post("/admin/dealer", [this](const httplib::Request& req, httplib::Response& res) {
            if (AdminAllowed(req, res)) HandleAdminDealer(req, res);
        });
        server_.Get("/admin/requests", [this](const httplib::Request& req, httplib::Response& res) {
            if (AdminAllowed(req, res)) HandleAdminRequests(res);
        });
        // The pattern admits just these four names, and the captured one is passed on as the table
        // name.
        server_.Get(R"(/admin/table/(devices|auth_codes|auth_results|dealers))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        if (AdminAllowed(req, res)) HandleAdminTable(req.matches[1], res);
                    });
    }
    // Any other API path is recorded too and answered with an envelope.
    auto unknown = [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        Failure(res, 404, kCodeBadRequest, "no such endpoint");
    };
    // A known path asked with the other method: 405 with the method it takes.
    auto wrong_method = [this](const char* allowed) {
        // The lambda keeps only the pointer `allowed`, so callers must pass text that lives as
        // long as the server, such as the literals below.
        return [this, allowed](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            res.set_header("Allow", allowed);
            Failure(res, 405, kCodeBadRequest, std::string("method not allowed: use ") + allowed);
        };
    };
    for (const char* path : {"/api/partner/account/login", "/api/partner/device/report", "/api/partner/authLimit/result"}) {
        server_.Get(path, wrong_method("POST"));
        server_.Put(path, wrong_method("POST"));
        server_.Delete(path, wrong_method("POST"));
    }
    server_.Post("/api/partner/authLimit/apply", wrong_method("GET"));
    server_.Put("/api/partner/authLimit/apply", wrong_method("GET"));
    server_.Delete("/api/partner/authLimit/apply", wrong_method("GET"));
    server_.Get(R"(/api/.*)", unknown);
    server_.Post(R"(/api/.*)", unknown);
    // Anything else: an envelope, so a wrong path is visible as such to the client.
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // httplib calls this for handlers' own error answers as well. The test for an empty body
        // keeps a Failure envelope from being overwritten.
        if (res.body.empty()) {
            Json::Value v(Json::objectValue);
            v["success"] = false;
            // The envelope's code is one of the API's error codes, never the HTTP status.
            v["code"] = res.status >= 500 ? kCodeServer : kCodeBadRequest;
            v["message"] = res.status == 404   ? "no such endpoint"
                           : res.status == 413 ? "request body too large"
                           : res.status == 414 ? "request line too long"
                           : res.status >= 500 ? "server error"
                                               : "bad request";
            res.set_content(Compact(v), "application/json;charset=UTF-8");
        }
    });
}

// Writes the 403 itself, so the caller just returns on false. A peer whose address couldn't be
// read has an empty string and is refused.
bool FactorySim::AdminAllowed(const httplib::Request& req, httplib::Response& res) const {
    if (IsLoopbackPeer(req.remote_addr)) return true;
    Failure(res, 403, kCodeClient, "admin endpoints answer loopback peers only");
    return false;
}

// True means the answer is already settled and the handler must not run; false lets the request go
// on, for "delay" after the wait and for "cut" with the flag set.
bool FactorySim::ApplyFault(httplib::Response& res, bool report) {
    Fault f;
    {
        std::lock_guard lock(faultMutex_);
        if (fault_.mode == FaultMode::None || fault_.remaining == 0) return false;
        // Tested before the countdown, so other requests don't use up a "cut" meant for a device
        // report.
        if (fault_.mode == FaultMode::Cut && !report) return false;
        // Working on a copy lets the lock go before the delay below, so a sleeping request doesn't
        // hold up others. It also keeps the mode for the last counted request: with a count of 1,
        // the next line already resets fault_ to None, yet `f` still applies.
        f = fault_;
        if (fault_.remaining > 0 && --fault_.remaining == 0) fault_.mode = FaultMode::None;
    }
    switch (f.mode) {
        case FaultMode::Error500:
            Failure(res, 500, kCodeServer, "服务器内部错误");
            return true;
        case FaultMode::Garbage:
            // Status 200 on purpose: the client has to notice by parsing that the body isn't JSON.
            res.status = 200;
            res.set_content("<html><body>\x01\xff\xfe garbage, not JSON {{{", "text/html");
            return true;
        case FaultMode::Close:
            t_dropConnection = true;
            res.status = 200;
            return true;
        case FaultMode::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
            return false;
        case FaultMode::Refuse:
            // A refusal by the API, not a transport error: status 200 with success false and the
            // code and message set through /admin/fault.
            Failure(res, 200, f.code, f.message);
            return true;
        case FaultMode::Cut:
            t_cutAnswer = true;
            return false;
        default:
            return false;
    }
}

// Keeps the latest 200 requests, so the 201st pushes out the oldest. The headers come from the raw
// head, where a token header without a value is still visible. The entry is built before the lock
// is taken, which keeps the locked part short.
void FactorySim::Record(const httplib::Request& req) {
    if (!options_.recordRequests) return;
    Recorded r{req.method, req.target, req.body, {}};
    if (req.path == "/api/partner/account/login") r.body = RedactSecrets(req.body);
    r.headers = RawHeaders();
    std::lock_guard lock(recordMutex_);
    recorded_.push_back(std::move(r));
    while (recorded_.size() > 200) recorded_.pop_front();
}

// Exactly one Authorization header is accepted and it must equal the client id to the letter. Two
// headers are refused even if both are right.
bool FactorySim::CheckClient(const httplib::Request&, httplib::Response& res) {
    auto values = RawHeaderValues("Authorization");
    if (values.size() != 1 || values[0] != options_.clientId) {
        Failure(res, 401, kCodeClient, "客户端未授权");
        return false;
    }
    return true;
}

// A repeated token header is a malformed request (400). A missing one is treated like an empty one
// and goes to the store for a verdict. `dealerId` is set only when the result is true.
bool FactorySim::CheckToken(const httplib::Request&, httplib::Response& res,
                            int64_t& dealerId) {
    auto values = RawHeaderValues("KovToken");
    if (values.size() > 1) {
        Failure(res, 400, kCodeBadRequest, "令牌头重复");
        return false;
    }
    std::string token = values.empty() ? std::string() : values[0];
    TokenCheck check;
    {
        // The lock covers the lookup alone. It has to be free again on return, because the
        // handlers lock storeMutex_ themselves right after this check.
        std::lock_guard lock(storeMutex_);
        check = store_.CheckToken(token, Now());
    }
    if (check.status == TokenStatus::Expired) {
        Failure(res, 401, kCodeTokenExpired, "令牌已过期");
        return false;
    }
    if (check.status == TokenStatus::Unknown) {
        Failure(res, 401, kCodeTokenUnknown, "令牌无效");
        return false;
    }
    dealerId = check.dealerId;
    return true;
}

bool FactorySim::CheckJsonBody(const httplib::Request& req, httplib::Response& res) {
    // A prefix test, so "application/json;charset=UTF-8" passes. A missing header reads as an
    // empty string and gets the 415.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        Failure(res, 415, kCodeBadRequest, "请求体必须是JSON");
        return false;
    }
    return true;
}

void FactorySim::HandleLogin(const httplib::Request& req, httplib::Response& res) {
    // The raw headers are asked because even a token header with an empty value is refused here.
    if (!RawHeaderValues("KovToken").empty()) {  // the login is made before there is a token
        Failure(res, 400, kCodeBadRequest, "登录请求不应带令牌");
        return;
    }
    if (!CheckJsonBody(req, res)) return;
    Json::Value body;
    std::optional<std::string> account, password, clientId, clientSecret;
    if (ParseObject(req.body, body)) {
        account = StringMember(body, "accountName");
        password = StringMember(body, "password");
        clientId = StringMember(body, "clientId");
        clientSecret = StringMember(body, "clientSecret");
    }
    // A body that doesn't parse, a missing member and a member of another type all leave an
    // optional empty and end here. Empty strings count as present and fail in the later checks
    // instead.
    if (!account || !password || !clientId || !clientSecret) {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    if (*clientId != options_.clientId || *clientSecret != options_.clientSecret) {
        Failure(res, 401, kCodeClient, "客户端认证失败");
        return;
    }
    // Held until the answer is built, so an /admin/dealer update can't fall between looking up the
    // dealer and issuing the token.
    std::lock_guard lock(storeMutex_);
    std::optional<Dealer> dealer = store_.FindDealer(*account);
    // An unknown account and a wrong password get the same answer, again with status 200 and the
    // reason in the code.
    if (!dealer || !FactoryStore::VerifyPassword(*dealer, *password)) {
        Failure(res, 200, kCodeBadLogin, "账号或密码错误");
        return;
    }
    // The store gets an absolute expiry time while the client gets the lifetime: with a lifetime
    // of 7200, a token issued at 1000 expires at 8200 and `expiresIn` says 7200. An empty token
    // means the store failed.
    std::string token = store_.IssueToken(dealer->id, Now() + options_.tokenTtlSeconds);
    if (token.empty()) {
        Failure(res, 500, kCodeServer, "服务器内部错误");
        return;
    }
    Json::Value data(Json::objectValue);
    data["accessToken"] = token;
    data["openId"] = dealer->openId;
    data["expiresIn"] = static_cast<Json::Int64>(options_.tokenTtlSeconds);
    Json::Value ext(Json::objectValue);
    ext["advanced"] = dealer->advanced;
    Json::Value link(Json::objectValue);
    link["appLink"] = dealer->appLink;
    link["appName"] = dealer->appName;
    ext["appLink"] = link;
    data["extData"] = ext;
    Success(res, data);
}

void FactorySim::HandleReport(const httplib::Request& req, httplib::Response& res) {
    int64_t dealerId = 0;
    if (!CheckToken(req, res, dealerId) || !CheckJsonBody(req, res)) return;
    Json::Value body;
    DeviceReport r;
    bool ok = ParseObject(req.body, body);
    // names[i] and fields[i] belong together, so a new member must go into both arrays and the
    // loop bound. `overwrite` arrives as a string too, and its slot is filled in once the local
    // variable exists.
    const char* names[] = {"id", "sn", "uuid", "iccid", "isolationId", "oemModel", "overwrite"};
    std::string* fields[] = {&r.id, &r.sn, &r.uuid, &r.iccid, &r.isolationId, &r.oemModel, nullptr};
    std::string overwrite;
    fields[6] = &overwrite;
    // All seven members must be present as strings, though five of them may be empty; only `sn`
    // and `id` must have content. The first bad one stops the loop.
    for (int i = 0; ok && i < 7; ++i) {
        auto v = StringMember(body, names[i]);
        if (!v) {
            ok = false;
        } else {
            *fields[i] = *v;
        }
    }
    if (!ok || r.sn.empty() || r.id.empty()) {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    // Only the exact text "true" overwrites; "TRUE" or "1" count as no. A JSON boolean has already
    // been refused above as a non-string.
    r.overwrite = overwrite == "true";
    std::lock_guard lock(storeMutex_);
    // Two answers in one: nullopt is a store failure, otherwise the value is sent as `bind`.
    std::optional<bool> bound = store_.Report(dealerId, r, Now());
    if (!bound) {
        Failure(res, 500, kCodeServer, "服务器内部错误");
        return;
    }
    Json::Value data(Json::objectValue);
    data["bind"] = *bound;
    Success(res, data);
}

void FactorySim::HandleApply(const httplib::Request& req, httplib::Response& res) {
    int64_t dealerId = 0;
    if (!CheckToken(req, res, dealerId)) return;
    // get_param_value gives an empty string for a missing parameter, so absent and empty are
    // treated alike throughout this handler.
    if (req.get_param_value("type") != "P2PID") {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    std::string sn = req.get_param_value("sn");
    std::string uid = req.get_param_value("uid");
    std::lock_guard lock(storeMutex_);
    // With neither camera named, the request asks for totals and applies for nothing.
    if (sn.empty() && uid.empty()) {  // the dealer's pool figures
        auto pool = store_.Pool(dealerId);
        if (!pool) {
            Failure(res, 500, kCodeServer, "服务器内部错误");
            return;
        }
        Json::Value data(Json::objectValue);
        data["total"] = pool->total;
        data["used"] = pool->used;
        Success(res, data);
        return;
    }
    if (!IsValidSerial(sn)) {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    // nullopt means the store failed. Otherwise the outcome is one of three: the camera belongs to
    // another dealer (403), a code was granted, or none was. `authCode` is left out in the last
    // case, so clients should test `applied` first.
    auto outcome = store_.Apply(dealerId, sn, uid, Now());
    if (!outcome) {
        Failure(res, 500, kCodeServer, "服务器内部错误");
        return;
    }
    if (outcome->otherDealer) {
        Failure(res, 403, kCodeBadRequest, "该设备已由其他经销商授权");
        return;
    }
    Json::Value data(Json::objectValue);
    data["applied"] = outcome->applied;
    if (outcome->applied) data["authCode"] = outcome->authCode;
    Success(res, data);
}

void FactorySim::HandleResult(const httplib::Request& req, httplib::Response& res) {
    int64_t dealerId = 0;
    if (!CheckToken(req, res, dealerId) || !CheckJsonBody(req, res)) return;
    Json::Value body;
    std::optional<std::string> p2pId;
    // The id arrives twice, as "P2pID" in the body and as `id` in the query, and the two must
    // agree further down. A body that doesn't parse leaves p2pId empty, which the next check
    // refuses.
    if (ParseObject(req.body, body)) p2pId = StringMember(body, "P2pID");
    std::string sn = req.get_param_value("sn");
    std::string id = req.get_param_value("id");
    if (!p2pId || req.get_param_value("type") != "P2PID" || sn.empty() || id.empty()) {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    // One lock spans the check and the write, so what IssuedTo confirmed still holds when the
    // result is recorded.
    std::lock_guard lock(storeMutex_);
    // A result names the code this dealer was given for this camera, nothing else.
    if (*p2pId != id || !store_.IssuedTo(dealerId, sn, id)) {
        Failure(res, 400, kCodeBadRequest, "参数错误");
        return;
    }
    if (!store_.RecordResult(dealerId, sn, req.get_param_value("uid"), id, *p2pId, Now())) {
        Failure(res, 500, kCodeServer, "服务器内部错误");
        return;
    }
    Json::Value data(Json::objectValue);
    data["recorded"] = true;
    Success(res, data);
}

// The mode and code are checked before the lock is taken, so a request refused for either leaves
// the running fault as it was.
void FactorySim::HandleAdminFault(const httplib::Request& req, httplib::Response& res) {
    FaultMode mode;
    if (!ParseFaultMode(req.get_param_value("mode"), mode)) {
        Failure(res, 400, kCodeBadRequest, "mode: none|error500|garbage|close|delay|refuse|cut");
        return;
    }
    int code = 20001;
    if (req.has_param("code")) {
        const std::string text = req.get_param_value("code");
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        // errno catches numbers too big for long long, the INT limits those that fit there but not
        // in an int, such as 3000000000. *end catches trailing text like "12a".
        if (text.empty() || errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX) {
            Failure(res, 400, kCodeBadRequest, "code: an integer");
            return;
        }
        code = static_cast<int>(n);
    }
    std::lock_guard lock(faultMutex_);
    fault_.mode = mode;
    // Without `count` the fault lasts until it is replaced (-1), and any lower number is raised to
    // -1. A count of 0 leaves it switched off, since ApplyFault tests for that.
    fault_.remaining = req.has_param("count") ? std::atoi(req.get_param_value("count").c_str()) : -1;
    if (fault_.remaining < -1) fault_.remaining = -1;
    // The delay keeps its earlier value when `ms` is missing, while code and message go back to
    // their defaults with each call.
    if (req.has_param("ms")) fault_.delayMs = std::max(0, std::atoi(req.get_param_value("ms").c_str()));
    fault_.code = code;
    fault_.message = req.has_param("message") ? req.get_param_value("message") : "设备不允许上报";
    Json::Value data(Json::objectValue);
    data["mode"] = FaultModeName(fault_.mode);
    data["count"] = fault_.remaining;
    data["ms"] = fault_.delayMs;
    Success(res, data);
}

void FactorySim::HandleAdminClock(const httplib::Request& req, httplib::Response& res) {
    // Ten years is far past any token's life; more would only risk overflowing the clock.
    constexpr long long kMaxAdvance = 10LL * 366 * 24 * 3600;
    // A missing parameter reads as empty text and is refused by the check below. errno is cleared
    // first because strtoll sets it on overflow but never resets it.
    const std::string text = req.get_param_value("advance");
    char* end = nullptr;
    errno = 0;
    const long long advance = std::strtoll(text.c_str(), &end, 10);
    // One step may add up to 316224000 seconds and the sum may reach ten times that. The limit on
    // the sum is written as a subtraction, so the test itself can't overflow.
    if (text.empty() || errno != 0 || *end != '\0' || advance < 0 || advance > kMaxAdvance ||
        clockOffset_.load() > kMaxAdvance * 10 - advance) {
        Failure(res, 400, kCodeBadRequest,
                "advance: a whole number of seconds from 0 to " + std::to_string(kMaxAdvance));
        return;
    }
    // Steps add up: two calls with 60 leave an offset of 120. Negative steps are refused, so the
    // offset never goes back.
    clockOffset_ += advance;
    Json::Value data(Json::objectValue);
    data["offset"] = static_cast<Json::Int64>(clockOffset_.load());
    Success(res, data);
}

void FactorySim::HandleAdminDealer(const httplib::Request& req, httplib::Response& res) {
    Json::Value body;
    DealerSeed seed;
    if (!ParseObject(req.body, body) || !StringMember(body, "account") ||
        !StringMember(body, "password")) {
        Failure(res, 400, kCodeBadRequest, "body: {account, password, advanced, quota, appName, appLink}");
        return;
    }
    seed.account = *StringMember(body, "account");
    seed.password = *StringMember(body, "password");
    // A missing `advanced` or one that isn't a boolean quietly becomes false. `get` supplies false
    // for a missing member, and the lookup after it then yields null, which asBool also turns into
    // false.
    seed.advanced = body.get("advanced", false).isBool() && body["advanced"].asBool();
    // Without `quota` the seed keeps its default. Text, fractions and negative numbers are refused
    // rather than rounded.
    if (body.isMember("quota")) {
        if (!body["quota"].isInt() || body["quota"].asInt() < 0) {
            Failure(res, 400, kCodeBadRequest, "quota: a whole number of 0 or more");
            return;
        }
        seed.quota = body["quota"].asInt();
    }
    seed.appName = StringMember(body, "appName").value_or("");
    seed.appLink = StringMember(body, "appLink").value_or("");
    std::string error;
    // Taken after the body is checked. UpsertDealer works under the same lock as the API handlers,
    // so a login sees the dealer either before or after the change.
    std::lock_guard lock(storeMutex_);
    if (!store_.UpsertDealer(seed, options_.hashCost, error)) {
        Failure(res, 400, kCodeBadRequest, error);
        return;
    }
    Success(res, Json::Value(Json::objectValue));
}

// Rows go out as arrays of cells without column names, so a reader depends on the column order the
// store delivers.
void FactorySim::HandleAdminTable(const std::string& table, httplib::Response& res) {
    Json::Value rows(Json::arrayValue);
    std::lock_guard lock(storeMutex_);
    for (const auto& row : store_.Rows(table)) {
        Json::Value r(Json::arrayValue);
        for (const auto& cell : row) r.append(cell);
        rows.append(r);
    }
    Success(res, rows);
}

// Lists the recorded requests from oldest to newest. Admin calls aren't passed to Record, so
// reading the list doesn't change it.
void FactorySim::HandleAdminRequests(httplib::Response& res) {
    if (!options_.recordRequests) {
        Failure(res, 404, kCodeBadRequest, "start factory-sim with --record-requests");
        return;
    }
    Json::Value list(Json::arrayValue);
    std::lock_guard lock(recordMutex_);
    for (const Recorded& r : recorded_) {
        Json::Value item(Json::objectValue);
        item["method"] = r.method;
        item["target"] = r.target;
        item["body"] = r.body;
        // Headers are sent as [name, value] pairs and not as an object, which would lose their
        // order and merge repeated names.
        Json::Value headers(Json::arrayValue);
        for (const auto& [name, value] : r.headers) {
            Json::Value h(Json::arrayValue);
            h.append(name);
            h.append(value);
            headers.append(h);
        }
        item["headers"] = headers;
        list.append(item);
    }
    Success(res, list);
}

}  // namespace factorysim
