#pragma once
// Requests that may wait on the network or a printer (HTTP, CUPS, an SDK call that waits for
// an acknowledgement) never run on the station thread. A job runs on a worker and returns the
// continuation the station thread runs with its result; the continuation is posted through the
// Scheduler, so it lands between handlers like any other event.
#include <functional>
#include <memory>

namespace velmora {

class Scheduler;

class BackgroundRunner {
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation()>;

    virtual ~BackgroundRunner() = default;
    // Runs `job` off the station thread and posts what it returns (if anything) to the station.
    virtual void Submit(Job job) = 0;
};

// One worker thread per runner, jobs in submission order. The destructor waits for the running
// job and drops the ones not started.
std::unique_ptr<BackgroundRunner> MakeThreadRunner(Scheduler& scheduler);

// For tests under the virtual clock: the job runs at once on the caller's thread and its
// continuation is posted, so the answer still arrives as a separate event.
std::unique_ptr<BackgroundRunner> MakeInlineRunner(Scheduler& scheduler);

}  // namespace velmora
