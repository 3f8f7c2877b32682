// Requests per second the station's client completes against factory-sim, one fresh
// CFactoryClient per request as the station makes them, next to two yardsticks measured in the
// same run on the same URL with the same headers: plain libcurl easy calls in a loop (fresh
// handle each time), and the curl command-line program started once per request.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "factory_sim_process.h"

// Starts a factory-sim process, logs in once and times the same apply request sent in three ways.
// main fills the endpoint, token and URL globals before the benchmarks run and the benchmark
// bodies only read them, so the login has to come first. Each body reports its rate through Finish
// under one counter name; RateReporter collects that counter into g_rate, and main prints the
// ratios from there.
extern char** environ;

using namespace velmora;
using velmora::testing::FactorySimProcess;

namespace {

FactorySimProcess* g_sim = nullptr;
FactoryEndpoint g_endpoint;
DealerState g_dealer;
std::string g_url;
// Keyed by the full reported name, which carries option suffixes such as "/real_time"; main
// therefore looks up by prefix.
std::map<std::string, double> g_rate;

std::vector<std::string> Headers() {
    // Built at call time, since the client ID and token are empty until main has set them.
    return {"Accept: */*,application/json", "Accept-Charset:UTF8",
            "Accept-Language: zh-cn;q=0.8,en;q=0.6,ja;q=0.4", "Content-Type:application/json",
            "Authorization:" + g_endpoint.clientId, "KovToken:" + g_dealer.accessToken};
}

void Finish(benchmark::State& state, const std::string& name) {
    // kIsRate divides the count by the elapsed time, so 5000 iterations in 2 s give 2500.
    // UseRealTime makes that wall time; CPU time would leave out the waits for the server and the
    // curl child.
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    (void)name;
}

// Keeps each benchmark's measured rate so the ratios can be printed after the run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("requests_per_s");
            // A failed run leaves no entry, so its rate reads as 0 later and no ratios are
            // printed.
            if (it != run.counters.end() && !run.error_occurred) {
                g_rate[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void BM_FactoryClientFreshPerRequest(benchmark::State& state) {
    for (auto _ : state) {
        std::string answer;
        // The temporary client lives for this one statement, so its construction and destruction
        // are timed too.
        int rc = CFactoryClient(g_endpoint, g_dealer).ApplyAuthCode(answer, "", "", 0);
        // The answer is parsed only after a zero return code, and its envelope must also report
        // success. The parsing is timed, work the two yardsticks do not have.
        if (rc != 0 || !ReadPoolAnswer(answer).envelope.success) {
            state.SkipWithError("request failed");
            break;
        }
    }
    Finish(state, "client");
}

void BM_YardstickCurlEasyLoop(benchmark::State& state) {
    const auto headers = Headers();
    for (auto _ : state) {
        std::string received;
        long status = 0;
        // A transfer can end with CURLE_OK and still carry an HTTP error, hence the separate
        // status check.
        if (FactorySimProcess::RawRequest("GET", g_url, headers, "", received, status) != CURLE_OK ||
            status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(received.data());
    }
    Finish(state, "curl-easy");
}

void BM_YardstickCurlProgram(benchmark::State& state) {
    // -f turns an HTTP error into a nonzero exit code, the only sign of failure the loop below
    // gets.
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null"};
    for (const auto& h : Headers()) {
        args.push_back("-H");
        args.push_back(h);
    }
    args.push_back(g_url);
    // The pointers refer to the strings inside args, so args must be complete first: a later
    // push_back could reallocate and leave them dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // waitpid runs only after a successful spawn and reaps the child in the same iteration, so
        // the time covers start to exit and no zombies pile up.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    Finish(state, "curl-program");
}

BENCHMARK(BM_FactoryClientFreshPerRequest)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_YardstickCurlEasyLoop)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_YardstickCurlProgram)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The process ID keeps the databases of simultaneous runs apart.
    std::string dir = "/tmp/velmora-server-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    FactorySimProcess sim(dir + "/factory.db");
    if (!sim.Start({"--dealer", "account=bench,password=bench-pw,quota=10"})) {
        std::fprintf(stderr, "factory-sim did not start\n");
        return 1;
    }
    g_sim = &sim;
    g_endpoint.baseUrl = sim.BaseUrl();
    g_endpoint.clientId = velmora::testing::kSimClientId;
    g_endpoint.clientSecret = velmora::testing::kSimClientSecret;
    g_endpoint.diagnostics = nullptr;  // the station's windowed build prints nothing either
    std::string answer;
    if (CFactoryClient(g_endpoint, g_dealer).Login("bench", "bench-pw", answer) != 0) return 1;
    g_dealer.accessToken = ReadLoginAnswer(answer).accessToken;
    g_url = BuildApplyUrl(g_endpoint.baseUrl, "", "");

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns the first rate whose key starts with the name, or 0 when the benchmark failed or was
    // filtered out; the check below then avoids dividing by it.
    auto rate = [](const char* name) {
        for (const auto& [key, value] : g_rate) {
            if (key.rfind(name, 0) == 0) return value;
        }
        return 0.0;
    };
    double client = rate("BM_FactoryClientFreshPerRequest");
    double easy = rate("BM_YardstickCurlEasyLoop");
    double program = rate("BM_YardstickCurlProgram");
    if (client > 0 && easy > 0 && program > 0) {
        std::printf("\nrequests/s: client %.0f, libcurl easy loop %.0f, curl program %.0f\n", client,
                    easy, program);
        std::printf("ratio client / libcurl easy loop = %.2f\n", client / easy);
        std::printf("ratio client / curl program      = %.2f\n", client / program);
    }
    benchmark::Shutdown();
    sim.Stop();
    // Removed only after Stop, because the simulator's database lies in this directory.
    std::filesystem::remove_all(dir);
    return 0;
}
