#pragma once
// The station without a window: what the operator would see is printed to the terminal. Used
// by automation, the demo and the end-to-end tests.
#include <cstdio>

#include "app/station_settings.h"
#include "app/velmora_app.h"

namespace velmora {

class Scheduler;

class HeadlessConsole {
public:
    HeadlessConsole(CVelmoraApp& app, Scheduler& scheduler, std::FILE* out);

    // Reads the settings and prints the title line and what was read.
    void Open();

    // The shutdown's settings write (the close order of the main window). 0 or the first
    // failed write's code.
    int Close(std::string* error = nullptr);

    const StationSettings& settings() const { return settings_; }
    Scheduler& scheduler() { return scheduler_; }

private:
    CVelmoraApp& app_;
    Scheduler& scheduler_;
    std::FILE* out_;
    CIniSettings ini_;
    StationSettings settings_;
};

}  // namespace velmora
