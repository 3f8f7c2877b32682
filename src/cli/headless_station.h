#pragma once
// The station without a window: camera SDK, device table and list, discovery, the event relay,
// the sequencer with its steps, live video decoded without a picture, and what the operator
// would see printed to the terminal. Used by automation, the demo and the end-to-end tests.
//
//   no run option   manual mode: the device list is printed as cameras appear
//   --test SERIAL   manual mode: once SERIAL is listed it is selected and tested as the start
//                   button would; the run ends at the end-of-test line (or a release or stop)
//   --auto-video    auto-video mode: camera after camera until the station is stopped; with
//                   --sockets N (or deploy.ini TestSockets) N cameras at once, each in its own
//                   test socket, every line naming its socket
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

class CVelmoraApp;
class Scheduler;
struct DealerState;
struct StationSettings;

// Exit codes of a --test run beyond the common ones (0 passed, 1 checks failed, 2 usage or a
// refused start).
constexpr int kExitCameraNotFound = 4;

class HeadlessStation {
public:
    struct Options {
        std::string testSerial;  // --test
        bool autoVideo = false;     // --auto-video, or the stored auto-video choice
        bool startAutoRun = false;  // --auto-video: the run starts at once
        int sockets = 1;            // test sockets (auto-video only; --test is one camera)
        bool json = false;       // --json
        bool colour = false;     // ANSI colours on a terminal
    };

    HeadlessStation(CVelmoraApp& app, Scheduler& scheduler, DealerState& dealer,
                    const StationSettings& settings, std::FILE* out, std::FILE* info_out, Options options);
    ~HeadlessStation();  // stops video and search, clears the table (all logouts), releases the SDK

    // Initialises the camera SDK, registers its callbacks, loads the current template, and
    // starts what the options ask for. False when the SDK does not start.
    bool Start();
    // Every timer of the station.
    void OnTimer(int timer_id);

    // A --test run whose camera is not listed yet gives up: message and kExitCameraNotFound.
    void GiveUpWaiting(double seconds);
    // The station is asked to stop (SIGINT/SIGTERM): a running test is stopped as the button
    // would stop it.
    void StopRunning();

    // Called once with the exit code when a --test run is over.
    void SetFinished(std::function<void(int exit_code)> finished);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
