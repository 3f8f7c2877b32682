#pragma once
// LineShipper: the sender that copies the station's run records to the line store. It runs on
// a thread of its own with its own connection to the local results store, which is the queue:
// a change is marked shipped only after the line store committed it, so a server that is down,
// a network that is gone or a station restarted in the middle of a batch only delays it, and
// it arrives once. The station thread never waits for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "results/line/line_batch.h"

#include "app/sealed_secret.h"

namespace velmora {

class LineStore;
class ResultsStore;

struct ShipperOptions {
    std::string storePath;  // the workspace's results store
    std::string url;        // the line store, checked and without a password (CheckLineAddress)
    SealedSecret password;  // opened for each connect
    bool migrate = false;   // bring the server's schema up to date at the first connect
    int batch = 500;        // changes a transaction
    std::chrono::milliseconds poll{500};          // how often an idle sender looks for new runs
    std::chrono::milliseconds firstRetry{1000};   // the wait after a failure, doubled each time
    std::chrono::milliseconds longestRetry{60000};
};

struct ShipperStatus {
    int64_t queued = -1;   // runs waiting; -1 until the sender has looked
    int64_t shipped = 0;   // changes committed since the start
    std::string lastError; // empty while shipping works
    bool failing = false;
    // The last run the server could not store, and why: passed over so the runs behind it go,
    // kept in the station's store only. Stays until the sender ends.
    std::string passedOver;
};

class LineShipper {
public:
    // Told when shipping starts failing or works again, on the sender's thread: `failing`, and
    // the line to show ("the line store ... cannot be reached (...); 12 runs wait").
    using Listener = std::function<void(bool failing, const std::string& line)>;

    explicit LineShipper(ShipperOptions options, Listener listener = {});
    // Ends the thread; a batch in flight finishes first (libpq's own timeouts bound it).
    ~LineShipper();
    LineShipper(const LineShipper&) = delete;
    LineShipper& operator=(const LineShipper&) = delete;

    ShipperStatus Status() const;
    // Waits at most `limit` until the queue is empty (or the sender failed since it was
    // asked); true when it is. For commands that ship and end, tests and benchmarks.
    bool WaitUntilShipped(std::chrono::milliseconds limit);
    // For a program about to end: has the sender look at the queue now and waits at most
    // `limit` until it is empty. Gives up at once while shipping fails, so a server that is
    // away never holds up the end; what waits is sent after the next start. True when nothing
    // waits.
    bool Flush(std::chrono::milliseconds limit);

private:
    enum class PassEnd { kIdle, kMore, kFailed };
    void Run();
    // One pass: connect if needed, ship one batch of what is queued.
    PassEnd Pass(ResultsStore& store, std::unique_ptr<LineStore>& server);
    bool Connect(std::unique_ptr<LineStore>& server, std::string* error);
    // Marks the batch the server committed last in the station's store.
    bool MarkCommitted(ResultsStore& store);
    // Ships the batch one run at a time after the server refused it as a whole: a run it
    // cannot store is passed over (it stays in the station's store) so the ones behind it go.
    PassEnd ShipOneByOne(ResultsStore& store, LineStore& server, const std::vector<struct ShipItem>& items);
    PassEnd Failed(const std::string& error, ResultsStore& store);
    void Note(const std::string& error, ResultsStore& store, int64_t shipped);
    bool Stopping() const;
    void Wait(std::chrono::milliseconds period);

    ShipperOptions options_;
    Listener listener_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    bool stop_ = false;
    bool poke_ = false;     // look at the queue now, not after the poll period
    uint64_t notes_ = 0;    // passes whose end was noted, so a flush knows which came after it
    ShipperStatus status_;
    int64_t last_kept_ms_ = 0;  // the sender's thread only, like the two below
    std::optional<LineBatch> next_;      // read while the batch before it was in flight
    std::vector<ShipItem> committed_;    // committed by the server, not yet marked here
    std::thread thread_;
};

}  // namespace velmora
