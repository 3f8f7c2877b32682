// factory-sim: a stand-in for the camera maker's factory server, for tests and the demo.
#include <json/json.h>
#include <arpa/inet.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

#include "factory_sim.h"

using namespace factorysim;

namespace {

// Printed unchanged by --help. The defaults quoted here are plain text: main sets a SimOptions
// field only when its option is given, so a changed default has to be edited in both places. The
// raw string ends at the first closing parenthesis followed by a double quote, so the text must
// not contain that pair.
const char* kHelp = R"(factory-sim - a stand-in for the factory server (HTTP/JSON, SQLite)

Usage: factory-sim [options]

Network
  --bind ADDR            address to listen on (default 127.0.0.1)
  --port N               port (default 8088; 0 picks a free port)
                         The first line on standard output is
                         "factory-sim listening on http://ADDR:PORT" once it accepts requests.

Storage
  --db PATH              SQLite database file (default ./factory-sim.db); created when
                         missing, kept across restarts (dealers, tokens, devices, codes,
                         authorisation results)

Clients
  --client-id HEX        the client id every request must carry as its Authorization
                         header and login body clientId (default: the station's factory value)
  --client-secret HEX    the clientSecret the login body must carry (default: the station's
                         factory value)
  --token-ttl SECONDS    lifetime of an access token (default 7200). An expired token is
                         answered with code 100000004, an unknown or missing one with 100000005.

Dealers (added, or updated when the account exists; devices and codes stay)
  --dealer SPEC          SPEC = comma-separated key=value pairs:
                         account=NAME,password=PW[,advanced=0|1][,quota=N]
                         [,appName=TEXT][,appLink=URL]   (quota default 100)
                         May be repeated. Values cannot contain ','; use --seed for those.
  --seed FILE            JSON file: {"dealers":[{"account":"..","password":"..",
                         "advanced":true,"quota":5,"appName":"..","appLink":".."}]}
  --hash-cost interactive|min
                         cost of the salted password hashes (libsodium crypto_pwhash_str,
                         Argon2id); "min" makes test logins fast (default interactive)

Faults (apply to /api/ requests only)
  --fault MODE[:COUNT]   MODE: none | error500 (HTTP 500 with a JSON envelope) | garbage
                         (HTTP 200 with a body that is not JSON) | close (the connection is
                         closed without any answer) | delay (answer normally after --delay-ms)
                         | refuse (HTTP 200, success false, code 20001 "设备不允许上报"; at run
                         time with &code=N&message=TEXT) | cut (a device report is handled and
                         stored, then its connection is closed without the answer: an answer
                         lost on the way back; other requests are answered and not counted).
                         COUNT: the number of requests it applies to (default: until switched)
  --delay-ms N           delay of the "delay" fault (default 3000)

Admin endpoints (loopback peers only; switched off by --no-admin)
  POST /admin/fault?mode=MODE[&count=N][&ms=N][&code=N&message=TEXT]   switch a fault at run time
  POST /admin/clock?advance=SECONDS              move the server's clock forward (token expiry;
                                                 whole seconds, at most ten years)
  POST /admin/dealer   body as one entry of the --seed file   add or update a dealer
  GET  /admin/table/devices|auth_codes|auth_results|dealers  stored rows (no password hashes)
  GET  /admin/requests   the last 200 API requests (method, target, headers, body; login
                         password and clientSecret shown as "***"); needs --record-requests
  --no-admin             do not serve the admin endpoints
  --record-requests      keep the last 200 API requests in memory for GET /admin/requests

API: see docs/factory-api.md. SIGINT or SIGTERM stops the server.
)";

// Accepts a decimal number only if it fills the whole text: "12" gives 12, while "12x" fails
// because parsing stops at the x. Callers check the range themselves. `out` may already be
// overwritten when the result is false.
bool ParseInt(const std::string& text, long long& out) {
    // strtoll turns an empty string into 0 and leaves `end` on the terminator, which would pass
    // the test below.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // value would make a good number fail.
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Fills `seed` field by field, so a key given twice keeps its last value and one left out keeps
// the default from DealerSeed. On failure `seed` may be partly filled and `error` names the field.
bool ParseDealerSpec(const std::string& spec, DealerSeed& seed, std::string& error) {
    std::stringstream in(spec);
    std::string part;
    while (std::getline(in, part, ',')) {
        size_t eq = part.find('=');
        if (eq == std::string::npos) {
            error = "dealer field without '=': " + part;
            return false;
        }
        std::string key = part.substr(0, eq), value = part.substr(eq + 1);
        long long n = 0;
        if (key == "account") {
            seed.account = value;
        } else if (key == "password") {
            seed.password = value;
        } else if (key == "advanced") {
            // Any value other than "1" or "true" switches the flag off; it is not reported as an
            // error.
            seed.advanced = value == "1" || value == "true";
        } else if (key == "quota" && ParseInt(value, n) && n >= 0 && n < 1000000000) {
            seed.quota = static_cast<int>(n);
        } else if (key == "appName") {
            seed.appName = value;
        } else if (key == "appLink") {
            seed.appLink = value;
        } else {
            error = "bad dealer field: " + key;
            return false;
        }
    }
    if (seed.account.empty() || seed.password.empty()) {
        error = "a dealer needs account= and password=";
        return false;
    }
    return true;
}

// Appends to `dealers`, so several --seed and --dealer options add up in command-line order.
// Entries are pushed as they are checked: if the third is bad, the first two are already in the
// list, and main then exits without using it.
bool ReadSeedFile(const std::string& path, std::vector<DealerSeed>& dealers, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    Json::Value root;
    Json::CharReaderBuilder b;
    // The order matters: JsonCpp allows lookup by name only on an object or null, so isObject must
    // be tested before "dealers" is looked up. The parser's own message lands in `error` and is
    // appended to the text below.
    if (!Json::parseFromStream(b, in, &root, &error) || !root.isObject() ||
        !root["dealers"].isArray()) {
        error = path + ": expected {\"dealers\":[...]} " + error;
        return false;
    }
    for (const Json::Value& d : root["dealers"]) {
        // `d` is const, so looking up a missing name yields a null value and adds nothing; a
        // missing account therefore fails isString like one of the wrong type.
        if (!d.isObject() || !d["account"].isString() || !d["password"].isString()) {
            error = path + ": every dealer needs string account and password";
            return false;
        }
        DealerSeed seed;
        seed.account = d["account"].asString();
        seed.password = d["password"].asString();
        // Needs a real JSON boolean: 1 or "true" counts as false here, unlike in --dealer.
        seed.advanced = d["advanced"].isBool() && d["advanced"].asBool();
        // A missing quota keeps the DealerSeed default, but one that is present must be valid:
        // null, "5" and 2.5 all stop the load.
        if (d.isMember("quota")) {
            if (!d["quota"].isInt() || d["quota"].asInt() < 0) {
                error = path + ": quota of dealer " + seed.account + " must be a whole number of 0 or more";
                return false;
            }
            seed.quota = d["quota"].asInt();
        }
        // A missing or non-string name or link is skipped, and the field keeps its default.
        if (d["appName"].isString()) seed.appName = d["appName"].asString();
        if (d["appLink"].isString()) seed.appLink = d["appLink"].asString();
        dealers.push_back(seed);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto fail = [](const std::string& message) {
        std::cerr << "factory-sim: " << message << " (see --help)\n";
        return 2;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        std::string error;
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--bind") {
            in_addr address{};
            if (!value(options.bind)) return fail("--bind needs an address");
            if (::inet_pton(AF_INET, options.bind.c_str(), &address) != 1)
                return fail("--bind wants an IPv4 address such as 127.0.0.1, not '" + options.bind + "'");
        } else if (a == "--port") {
            if (!value(v) || !ParseInt(v, n) || n < 0 || n > 65535) return fail("bad --port");
            options.port = static_cast<int>(n);
        } else if (a == "--db") {
            if (!value(options.database)) return fail("--db needs a path");
        } else if (a == "--client-id") {
            if (!value(options.clientId)) return fail("--client-id needs a value");
        } else if (a == "--client-secret") {
            if (!value(options.clientSecret)) return fail("--client-secret needs a value");
        } else if (a == "--token-ttl") {
            if (!value(v) || !ParseInt(v, n) || n < 0) return fail("bad --token-ttl");
            options.tokenTtlSeconds = n;
        } else if (a == "--dealer") {
            DealerSeed seed;
            if (!value(v) || !ParseDealerSpec(v, seed, error)) return fail(error);
            options.dealers.push_back(seed);
        } else if (a == "--seed") {
            if (!value(v) || !ReadSeedFile(v, options.dealers, error)) return fail(error);
        } else if (a == "--hash-cost") {
            if (!value(v) || (v != "interactive" && v != "min")) return fail("bad --hash-cost");
            options.hashCost = v == "min" ? HashCost::Minimum : HashCost::Interactive;
        } else if (a == "--fault") {
            if (!value(v)) return fail("--fault needs a mode");
            std::string mode = v.substr(0, v.find(':'));
            if (!ParseFaultMode(mode, options.fault)) return fail("unknown fault " + mode);
            if (v.find(':') != std::string::npos) {
                if (!ParseInt(v.substr(v.find(':') + 1), n) || n < 1) return fail("bad fault count");
                options.faultCount = static_cast<int>(n);
            }
        } else if (a == "--delay-ms") {
            if (!value(v) || !ParseInt(v, n) || n < 0 || n > 600000) return fail("bad --delay-ms");
            options.delayMs = static_cast<int>(n);
        } else if (a == "--no-admin") {
            options.admin = false;
        } else if (a == "--record-requests") {
            options.recordRequests = true;
        } else {
            return fail("unknown option " + a);
        }
    }

    // Signals are taken by one thread with sigwait; the server threads never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FactorySim sim(options);
    std::string error;
    if (!sim.Prepare(error)) {
        std::cerr << "factory-sim: " << error << "\n";
        return 1;
    }
    int port = sim.Bind();
    if (port < 0) {
        const int why = errno;
        std::cerr << "factory-sim: cannot listen on " << options.bind << ":" << options.port << ": "
                  << (why == EADDRINUSE ? "the port is in use (another factory-sim or program listens there)"
                                        : std::strerror(why))
                  << "\n";
        return 1;
    }
    // A signal may come before the server loop has started, when a stop request would be
    // lost; the stop is repeated until the loop has ended.
    std::atomic<bool> served{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        while (!served) {
            sim.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::cout << "factory-sim listening on http://" << options.bind << ":" << port << std::endl;
    sim.Serve();
    served = true;
    // Serve also ends when the listening socket fails; wake the signal thread then.
    kill(getpid(), SIGTERM);
    stopper.join();
    return 0;
}
