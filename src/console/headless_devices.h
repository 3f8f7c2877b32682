#pragma once
// The device list of the headless station: in manual mode discovery starts at once and every
// camera row is printed as it appears and as it changes ("IP SN CloudID").
#include <cstdio>
#include <memory>

namespace velmora {

class CVelmoraApp;
class Scheduler;

class HeadlessDevices {
public:
    // `auto_video`: the stored auto-video choice; in that mode the list is not used and no
    // search starts until a test runs.
    HeadlessDevices(CVelmoraApp& app, Scheduler& scheduler, std::FILE* out, bool auto_video);
    ~HeadlessDevices();  // stops the search, clears the table (all logouts), releases the SDK

    // Initialises the camera SDK, registers its callbacks and starts discovery (manual mode).
    void Start();
    // Routes a timer of the station; false when it is not one of device access's.
    bool OnTimer(int timer_id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
