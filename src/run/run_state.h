#pragma once
// The run state of the sequencer: one record, owned by the Sequencer, read and written by the
// steps through RunContext. Field names are the station's documented ones.
#include <cstdint>
#include <memory>

namespace velmora {

class CDeviceBase;

// What the camera is receiving (uploadKind).
enum UploadKind : int { kUploadNothing = -1, kUploadCustomConfig = 1, kUploadFirmware = 2 };

// Why a cloud-ID or SIM-number wait runs (waitPurpose); the meaning depends on the timer.
enum WaitPurpose : int { kWaitPhase0OrReport = 0, kWaitReportOrPrint = 1, kWaitPrint = 2 };

// The network check of the status checks that is running: a camera with both modules has its
// WiFi checked first, then its 4G.
enum class NetCheck { None, Wifi, Mobile };

// A wait of the run that has a known end, for the operator's countdown: what is waited for and
// the station clock's time (Scheduler::now, milliseconds) the station gives up at. The video
// wait counts its own ticks (videoWaitTicks) and is not one of these.
enum class TimedWaitFor { Nothing, CloudId, Printer };
struct TimedWait {
    TimedWaitFor what = TimedWaitFor::Nothing;
    int64_t deadline = 0;
};

struct RunState {
    bool testRunning = false;
    // A manual session (velmora manual): the camera is logged in and current, the run counts as
    // running, but no video test and no automatic phase runs.
    bool manualSession = false;
    std::shared_ptr<CDeviceBase> currentDevice;
    int failCount = 0;
    int videoWaitTicks = 0;
    bool videoReceived = false;
    int uploadKind = kUploadNothing;
    bool awaitingReboot = false;
    int cloudIdCountdown = 0;
    int waitPurpose = 0;
    int reportArg = 0;
    bool netQueryPending = false;
    bool netInfoReceived = false;
    bool reportWaitsForSim = false;
    int netRetryCount = 0;  // retries of the current WiFi or 4G status query
    // Not documented fields: which network check runs (netQueryPending covers both in turn),
    // and the SD query still waiting for its answer or its limit. The label waits for them.
    NetCheck netCheck = NetCheck::None;
    bool sdQueryPending = false;
    int itemIndex = -1;
    int itemSeconds = 0;
    int ptzTestStep = 0;
    bool ptzMoving = false;
    // Not a documented field: the cloud-ID or printer wait the run is in (see TimedWait).
    TimedWait timedWait;

    // Not a documented field: grows at every start, stop and release. Work that answers later
    // (HTTP, printing) keeps the value it started under and drops its answer when it changed.
    uint64_t generation = 0;
};

}  // namespace velmora
