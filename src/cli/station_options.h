#pragma once
// The options of the station itself: `velmora [OPTIONS]` without a command word. A new option
// of the station is a field here and one line in AddStationOptions; `velmora --help` lists it.
#include <string>

// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

struct StationOptions {
    std::string workspace;
    bool headless = false;
    bool version = false;
    double exit_after = -1;  // seconds; below 0: run until interrupted
    std::string test;        // --test SERIAL
    bool auto_video = false;
    bool json = false;
    std::string json_log;    // --json-log FILE (the window)
    double test_wait = 30;   // seconds --test waits for its camera to be listed
    std::string results_server;  // --results-server URL: deploy.ini ResultsServer for this run
};

void AddStationOptions(CLI::App& root, StationOptions& options);

}  // namespace velmora
