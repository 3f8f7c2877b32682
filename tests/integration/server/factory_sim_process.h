#pragma once
// Runs factory-sim as a child process on a free loopback port for one test (or benchmark), and
// talks to its admin endpoints. Waiting on the process is bounded polling with a deadline.
#include <curl/curl.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

inline constexpr const char* kSimClientId = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kSimClientSecret = "fedcba9876543210fedcba9876543210";

class FactorySimProcess {
public:
    // `extraArgs` go after the fixed --port 0 --db --client-id --client-secret --hash-cost min.
    explicit FactorySimProcess(std::string dbPath) : db_(std::move(dbPath)) {}
    ~FactorySimProcess() { Stop(); }
    FactorySimProcess(const FactorySimProcess&) = delete;
    FactorySimProcess& operator=(const FactorySimProcess&) = delete;

    static std::string Binary() { return std::string(VELMORA_BINARY_DIR) + "/bin/factory-sim"; }

    // Starts the server and waits (at most 15 s) for its "listening" line. False on failure.
    bool Start(const std::vector<std::string>& extraArgs = {}) {
        Stop();
        int out[2];
        if (pipe(out) != 0) return false;
        std::vector<std::string> args = {Binary(),      "--port",          "0",
                                         "--db",        db_,               "--client-id",
                                         kSimClientId,  "--client-secret", kSimClientSecret,
                                         "--hash-cost", "min"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A test program that crashes takes its server with it (the destructor never runs).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return false;
        }
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        size_t colon = line.rfind(':');
        if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
            Stop();
            return false;
        }
        port_ = std::atoi(line.c_str() + colon + 1);
        return port_ > 0;
    }

    // SIGTERM, then wait at most 10 s before SIGKILL.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid_ = -1;
        port_ = 0;
    }

    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A plain request to an admin endpoint; the parsed answer's `data` (null on failure).
    Json::Value Admin(const std::string& method, const std::string& pathAndQuery,
                      const std::string& body = {}) const {
        std::string received;
        long status = 0;
        if (RawRequest(method, BaseUrl() + pathAndQuery, {}, body, received, status) != CURLE_OK)
            return {};
        Json::Value root;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        if (!r->parse(received.data(), received.data() + received.size(), &root, nullptr)) return {};
        if (!root.isObject() || !root["success"].asBool()) return {};
        return root["data"];
    }

    bool SetFault(const std::string& mode, int count = -1, int ms = -1) const {
        std::string q = "/admin/fault?mode=" + mode;
        if (count >= 0) q += "&count=" + std::to_string(count);
        if (ms >= 0) q += "&ms=" + std::to_string(ms);
        return !Admin("POST", q).isNull();
    }
    bool AdvanceClock(long long seconds) const {
        return !Admin("POST", "/admin/clock?advance=" + std::to_string(seconds)).isNull();
    }
    Json::Value Requests() const { return Admin("GET", "/admin/requests"); }
    Json::Value Table(const std::string& name) const { return Admin("GET", "/admin/table/" + name); }

    // One libcurl request with exactly the given headers (for checks the station's client
    // never makes, such as a missing or doubled header).
    static CURLcode RawRequest(const std::string& method, const std::string& url,
                               const std::vector<std::string>& headers, const std::string& body,
                               std::string& received, long& status) {
        CURL* curl = curl_easy_init();
        if (!curl) return CURLE_FAILED_INIT;
        curl_slist* list = nullptr;
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
        if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        } else if (method != "GET") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                         +[](char* d, size_t s, size_t n, void* u) -> size_t {
                             static_cast<std::string*>(u)->append(d, s * n);
                             return s * n;
                         });
        CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return rc;
    }

    // One request written as `request` on a plain loopback socket (for framings libcurl never
    // sends, such as a POST with neither Content-Length nor chunked encoding); the whole answer
    // up to the server's close, or what arrived within `timeoutMs`.
    std::string RawSocketRequest(const std::string& request, int timeoutMs = 15000) const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return {};
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                answer.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
        return answer;
    }

private:
    std::string db_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A fresh folder for one test's database files.
inline std::string FreshTestDir(const std::string& name) {
    auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "test-data" / "server" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A loopback port on which nothing listens (bound, then released).
inline int UnusedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace velmora::testing
