// Discovery of 500 simulated cameras and the SystemControl round trip, each next to a plain
// loopback UDP / TCP exchange of the same shape measured in the same run. Prints the medians
// and their ratios at the end.
#include "camera_sdk.h"
#include "camsim_fixture.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

using namespace velmora::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Both the number of records discovery waits for and the number of datagrams the UDP yardstick
// sends back.
constexpr int kCameras = 500;
constexpr size_t kReplySize = 272;  // a camsim search reply on the wire

std::unique_ptr<Camsim> g_fleet;
// Counts the responses passed to the callback. It is atomic so that the login wait can poll it
// without the lock.
std::atomic<int> g_aux{0};
std::mutex g_aux_mu;
std::condition_variable g_aux_cv;

int AuxCount(int, int, int, const char*, void*) {
    {
        // Raising the count under the mutex closes the gap between a waiter's check and its sleep,
        // where a notification would be lost.
        std::lock_guard lk(g_aux_mu);
        g_aux.fetch_add(1, std::memory_order_release);
    }
    g_aux_cv.notify_all();
    return 0;
}

void EnsureFleet() {
    // The fleet and the SDK setup are shared: whichever benchmark runs first pays for them,
    // outside its timed section.
    if (g_fleet) return;
    // Changes only how many cameras are simulated; BM_Discovery500 still waits for kCameras
    // records.
    const char* n = std::getenv("BENCH_FLEET");
    g_fleet = std::make_unique<Camsim>(std::vector<std::string>{"--fleet", n ? n : std::to_string(kCameras)},
                                       "serial = BENCH\n");
    if (!g_fleet->ready()) {
        std::fprintf(stderr, "camsim did not start\n");
        std::exit(1);
    }
    InitSdkFor(*g_fleet, 1000);
    // Registered before any login, since the round trip benchmark waits for the first answer after
    // logging in.
    KV_NETSDK_IPC_SetAUXResponseCallBack(AuxCount, nullptr);
}

void BM_Discovery500(benchmark::State& state) {
    EnsureFleet();
    for (auto _ : state) {
        // Opening the search is left out of the time; the clock starts just before the message
        // goes out.
        KV_NETSDK_IPC_StartSearchIPC("");
        const auto t0 = Clock::now();
        KV_NETSDK_IPC_SendSearchMsg();
        // Repeats fall due at 200, 400, 600 ms and so on, counted from the start and not from the
        // previous send, until the 10 s deadline.
        auto resend = t0 + std::chrono::milliseconds(200);
        const auto deadline = t0 + std::chrono::seconds(10);
        while (KV_NETSDK_IPC_GetSearchIPCCount() < kCameras && Clock::now() < deadline) {
            if (Clock::now() > resend) {  // a lost reply is picked up by the next search
                KV_NETSDK_IPC_SendSearchMsg();
                resend += std::chrono::milliseconds(200);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        _IPC_SEARCH_INFO r;
        // Fetching the last record, index 499, is part of the timed work: discovery ends when the
        // list can be read, not just counted.
        KV_NETSDK_IPC_GetIPCInfo(kCameras - 1, &r);
        const auto t1 = Clock::now();
        // There is no return here, so the search is still stopped below before the loop ends.
        if (KV_NETSDK_IPC_GetSearchIPCCount() < kCameras) state.SkipWithError("not all cameras found");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        KV_NETSDK_IPC_StopSearchIPC();
    }
}

// Yardstick: one broadcast datagram answered by 500 datagrams of a reply's size from a plain
// UDP socket on 127.255.255.255.
void BM_UdpBroadcastEcho500(benchmark::State& state) {
    int port = 0;
    int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255
    ::bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The port was left at 0, so the kernel chose one at bind; it is read back for the client to
    // send to.
    socklen_t len = sizeof sa;
    getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buf[2048];
        std::string reply(kReplySize, 'r');
        while (!stop) {
            pollfd p{server, POLLIN, 0};
            // The 50 ms limit lets the thread look at stop again while no request comes; without
            // it the join at the end could hang.
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            if (::recvfrom(server, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl) <= 0) continue;
            for (int i = 0; i < kCameras; ++i)
                ::sendto(server, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    });
    int client = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(client, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Asks for 4 MiB: 500 replies of 272 bytes are 136000 bytes of payload in one burst, plus the
    // kernel's overhead for each datagram. A full buffer would drop some, and UDP does not resend.
    int rcv = 4 << 20;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7FFFFFFF);
    to.sin_port = htons(static_cast<uint16_t>(port));
    char buf[2048];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ::sendto(client, "search", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        int got = 0;
        while (got < kCameras) {
            pollfd p{client, POLLIN, 0};
            // A full second of silence means the missing replies are lost; the run is then marked
            // as failed.
            if (::poll(&p, 1, 1000) <= 0) break;
            if (::recv(client, buf, sizeof buf, 0) > 0) ++got;
        }
        const auto t1 = Clock::now();
        if (got < kCameras) state.SkipWithError("yardstick lost datagrams");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    stop = true;
    // The thread must be gone before the sockets are closed, as it still polls and reads the
    // server socket.
    echo.join();
    ::close(client);
    ::close(server);
}

// Kept between repetitions so that login happens once; zero or less means not logged in. main logs
// it out.
int g_handle = 0;

void BM_SystemControlRoundTrip(benchmark::State& state) {
    EnsureFleet();
    if (g_handle <= 0) {
        KV_NETSDK_IPC_StartSearchIPC("");
        auto rec = FindRecord(std::getenv("BENCH_SERIAL") ? std::getenv("BENCH_SERIAL") : "BENCH0001");
        if (!rec) {
            state.SkipWithError("camera not found");
            return;
        }
        g_handle = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, "admin", "admin123");
        // The capability set is the first answer.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (g_aux.load() < 1 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        // Read before sending, because the answer may arrive before the wait begins: with 7 here
        // and 8 by then, the wait returns at once.
        const int before = g_aux.load(std::memory_order_acquire);
        const auto t0 = Clock::now();
        if (KV_NETSDK_IPC_SystemControl(g_handle, 0, 1106, 0, "") != 0) {
            state.SkipWithError("send failed");
            break;
        }
        {
            // Blocking like the yardstick's recv: a spinning waiter would steal the CPU the
            // library and camsim need on a small machine.
            std::unique_lock lk(g_aux_mu);
            // Any change of the count ends the wait, and the 2 s limit keeps a lost answer from
            // hanging the run.
            g_aux_cv.wait_for(lk, std::chrono::seconds(2), [&] { return g_aux.load() != before; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// Yardstick: a request of the same size echoed by a plain TCP server thread.
void BM_TcpEcho(benchmark::State& state) {
    int lst = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000001);
    ::bind(lst, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(lst, 1);
    socklen_t len = sizeof sa;
    getsockname(lst, reinterpret_cast<sockaddr*>(&sa), &len);
    // Serves a single connection and echoes until recv reports that the client has closed.
    std::thread server([lst] {
        int c = ::accept(lst, nullptr, nullptr);
        int one = 1;
        // Set on both ends so that small messages leave at once, not held back to be merged with
        // later ones.
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) ::send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        ::close(c);
    });
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request(64, 'q');  // a Request frame without text is 64 bytes
    char buf[4096];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ::send(c, request.data(), request.size(), MSG_NOSIGNAL);
        size_t got = 0;
        // TCP keeps no message borders: the 64 bytes may come as 40 and then 24, so reading goes
        // on until all are back.
        while (got < request.size()) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    ::close(c);
    // Works only after the client socket is closed: that ends the server's recv loop. Joining
    // first would wait forever.
    server.join();
    ::close(lst);
}

// Manual time takes only what SetIterationTime reports, leaving out setup and teardown. The five
// repetitions produce the median that the reporter below collects.
BENCHMARK(BM_UdpBroadcastEcho500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_Discovery500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_TcpEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(5);
BENCHMARK(BM_SystemControlRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(5);

// Keeps the median of every benchmark so the ratios can be printed after the run.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Single runs and other aggregates are passed over. The function name carries no
        // "/iterations:20" suffix, so main can look up the plain names.
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair shares a unit, so it cancels out: medians of 3.0 and 1.5 ms print 2.00. If a
    // filter left either one out, nothing is printed.
    auto ratio = [&](const char* what, const char* yard) {
        auto a = reporter.medians.find(what), b = reporter.medians.find(yard);
        if (a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0)
            std::printf("ratio %s / %s = %.2f (medians %.3f / %.3f)\n", what, yard, a->second / b->second,
                        a->second, b->second);
    };
    ratio("BM_Discovery500", "BM_UdpBroadcastEcho500");
    ratio("BM_SystemControlRoundTrip", "BM_TcpEcho");
    // Torn down from the inside out: the session, then the library, then the simulated cameras
    // both were talking to.
    if (g_handle > 0) KV_NETSDK_IPC_Logout(g_handle);
    KV_NETSDK_IPC_Cleanup();
    g_fleet.reset();
    return 0;
}
