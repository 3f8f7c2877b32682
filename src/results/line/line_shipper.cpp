/*
 * Copies the station's queued run changes to the line store from one background thread, in passes
 * that handle at most one batch each. While the server stores a batch, the pass marks the previous
 * one as shipped and reads the following one, so a batch can sit in next_ before its turn and in
 * committed_ after it. A failed pass drops what was read ahead, and the next pass starts again
 * from the first unmarked change. Passes end in Note, which updates the status that other threads
 * read and wait on under mutex_; next_ and committed_ belong to the sender's thread and need no
 * lock.
 */
#include "results/line/line_shipper.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>
#include <utility>

#include "results/line/line_batch.h"

#include "results/line/line_store.h"
#include "results/results_store.h"

namespace velmora {
namespace {

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The status kept in the store for `velmora results status` is written when it changes, and
// while shipping works at most this often.
constexpr int64_t kStatusEveryMs = 1000;

// A negative count means the queue length could not be read; the message then leaves it out.
std::string Waiting(int64_t queued) {
    return queued < 0 ? std::string() : "; " + std::to_string(queued) + " run(s) wait in this station's store";
}

}  // namespace

LineShipper::LineShipper(ShipperOptions options, Listener listener)
    : options_(std::move(options)), listener_(std::move(listener)) {
    // Started in the body, when the other members are already built, because Run uses them at
    // once.
    thread_ = std::thread([this] { Run(); });
}

LineShipper::~LineShipper() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the sender cannot test stop_, miss the wake and then sleep
        // out its whole period.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ShipperStatus LineShipper::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

bool LineShipper::WaitUntilShipped(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The initial -1 does not count as empty, so this cannot succeed before a pass has counted the
    // queue.
    return progress_.wait_for(lock, limit, [this] { return status_.queued == 0 && !status_.failing; });
}

bool LineShipper::Flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (status_.failing) return false;
    // The pass in flight may have read the queue before the last run was written: the one
    // after it surely did not.
    const uint64_t after = notes_ + 2;
    poke_ = true;
    wake_.notify_all();
    const auto emptied = [&] { return notes_ >= after && status_.queued == 0; };
    progress_.wait_for(lock, limit, [&] { return status_.failing || emptied(); });
    return !status_.failing && emptied();
}

bool LineShipper::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void LineShipper::Wait(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a poke that came during a pass ends this wait at
    // once instead of being lost.
    wake_.wait_for(lock, period, [&] { return stop_ || poke_; });
    poke_ = false;
}

void LineShipper::Run() {
    // recover=false: the station owns recovery; this connection only reads the queue and marks it.
    const ResultsStore::Options local{.busyTimeoutMs = 5000, .checkIntegrity = false, .readOnly = false,
                                      .recover = false};
    std::unique_ptr<ResultsStore> store;
    std::unique_ptr<LineStore> server;
    std::chrono::milliseconds retry = options_.firstRetry;
    while (!Stopping()) {
        if (!store || !store->Usable()) store = std::make_unique<ResultsStore>(options_.storePath, local);
        switch (Pass(*store, server)) {
            case PassEnd::kMore:
                retry = options_.firstRetry;
                break;
            case PassEnd::kIdle:
                retry = options_.firstRetry;
                Wait(options_.poll);
                break;
            case PassEnd::kFailed:
                Wait(retry);
                // With the default options the waits after repeated failures run 1, 2, 4, 8, 16,
                // 32 and then 60 seconds.
                retry = std::min(retry * 2, options_.longestRetry);
                break;
        }
    }
    // Without this the last committed batch would stay queued and be sent again after the next
    // start.
    if (store && store->Usable()) MarkCommitted(*store);
}

bool LineShipper::Connect(std::unique_ptr<LineStore>& server, std::string* error) {
    server = LineStore::Connect(options_.url, options_.password.Open(), error);
    if (!server) return false;
    if (options_.migrate ? server->Migrate(error) : server->CheckSchema(error)) return true;
    // A connection whose schema did not pass is dropped, so the next pass connects and checks
    // again.
    server.reset();
    return false;
}

bool LineShipper::MarkCommitted(ResultsStore& store) {
    if (committed_.empty()) return true;
    // On failure committed_ keeps its runs, so a later call tries them again.
    if (!store.MarkShipped(committed_)) return false;
    committed_.clear();
    return true;
}

// While the server stores one batch, this thread marks the one before it (committed) and reads
// the next one: the station's own work and the server's overlap.
LineShipper::PassEnd LineShipper::Pass(ResultsStore& store, std::unique_ptr<LineStore>& server) {
    if (!store.Usable()) return Failed("the results store cannot be opened: " + store.Opened(), store);
    auto marked = [&] { return MarkCommitted(store) ? true : (Failed(store.LastError(), store), false); };
    std::optional<LineBatch> current = std::move(next_);
    // A moved-from optional still holds a value; without the reset the next pass would take an
    // empty shell for a batch.
    next_.reset();
    if (!current) {
        // The head of the queue, once the last batch committed is marked (or it comes again).
        if (!marked()) return PassEnd::kFailed;
        std::vector<ShipItem> items;
        if (!store.NextToShip(options_.batch, &items)) return Failed(store.LastError(), store);
        current.emplace(std::move(items));
    }
    if (current->items().empty()) {
        if (!marked()) return PassEnd::kFailed;
        Note({}, store, 0);
        return PassEnd::kIdle;
    }
    std::string error;
    if (!server || !server->Healthy()) {
        // The batch committed earlier is marked even when the server is gone, since that needs the
        // local store alone.
        if (!Connect(server, &error)) return marked(), Failed(error, store);
    }
    if (!current->readable()) return marked() ? ShipOneByOne(store, *server, current->items()) : PassEnd::kFailed;
    // Runs on another thread with references to server and current, so neither may be changed
    // before shipping.get() returns.
    auto ship = [&server, &current] {
        std::string why;
        const ShipResult result = server->Ship(*current, &why);
        return std::pair(result, why);
    };
    std::future<std::pair<ShipResult, std::string>> shipping;
    try {
        shipping = std::async(std::launch::async, ship);
    } catch (const std::system_error&) {
        shipping = std::async(std::launch::deferred, ship);  // no thread to spare: one after the other
    }
    const bool markedBefore = MarkCommitted(store);
    std::vector<ShipItem> ahead;
    // The batch in flight is not marked yet, so the read continues after its last seq: with
    // changes 1 to 500 in flight it asks for those after 500. If the read fails or finds nothing,
    // next_ stays empty and the next pass reads from the head.
    if (markedBefore && store.NextToShip(options_.batch, &ahead, current->items().back().seq) && !ahead.empty())
        next_.emplace(std::move(ahead));
    const auto [result, why] = shipping.get();
    // The batch just sent stays unmarked even if the server committed it. It is sent again later,
    // and the server leaves alone a change it already has.
    if (!markedBefore) return next_.reset(), Failed(store.LastError(), store);
    switch (result) {
        case ShipResult::kCommitted:
            // Marked while the next batch is in flight (or when there is none).
            committed_ = current->items();
            Note({}, store, static_cast<int64_t>(committed_.size()));
            return PassEnd::kMore;
        case ShipResult::kRejected:
            next_.reset();
            return ShipOneByOne(store, *server, current->items());
        case ShipResult::kFailed:
            break;
    }
    // Keeping next_ would send the later batch ahead of the one that just failed.
    next_.reset();
    server.reset();
    return Failed(why, store);
}

LineShipper::PassEnd LineShipper::ShipOneByOne(ResultsStore& store, LineStore& server,
                                               const std::vector<ShipItem>& items) {
    std::string refused;
    for (const ShipItem& item : items) {
        std::string error;
        const ShipResult result = server.Ship({item}, &error);
        if (result == ShipResult::kFailed) return Failed(error, store);
        if (result == ShipResult::kRejected)
            refused = "the run " + item.recordId + " cannot be stored in the line store (" + error +
                      "); it stays in this station's store only";
        // A refused run is marked too, or it would return at the head of the queue on each read. A
        // failure returns before this line, leaving that run and those behind it queued.
        if (!store.MarkShipped({item})) return Failed(store.LastError(), store);
    }
    if (!refused.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Kept apart from lastError, which the closing Note clears.
            status_.passedOver = refused;
        }
        Note(refused, store, 0);  // said and kept for `results status` like a failure
        if (listener_) listener_(true, refused);
    }
    Note({}, store, static_cast<int64_t>(items.size()));
    return PassEnd::kMore;
}

LineShipper::PassEnd LineShipper::Failed(const std::string& error, ResultsStore& store) {
    // Note takes an empty error for success, so a failure without a text needs one.
    Note(error.empty() ? std::string("the line store failed without saying why") : error, store, 0);
    return PassEnd::kFailed;
}

void LineShipper::Note(const std::string& error, ResultsStore& store, int64_t shipped) {
    // Counted before the lock is taken, so callers of Status do not wait for the database.
    const int64_t queued = store.Usable() ? store.ShipQueueLength().value_or(-1) : -1;
    const int64_t now = NowMillis();
    bool changed = false;
    bool failing = false;
    ShipStatus kept;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failing = !error.empty();
        // A new error text counts as a change as well, while the same error repeated on each retry
        // is neither saved nor announced again.
        changed = failing != status_.failing || error != status_.lastError;
        status_.queued = queued;
        status_.shipped += shipped;
        status_.lastError = error;
        status_.failing = failing;
        ++notes_;
    }
    progress_.notify_all();
    // If the status was last kept at 10000 ms, a batch shipped at 10600 is not written and one at
    // 11000 is; a change is written regardless.
    if (changed || (shipped > 0 && now - last_kept_ms_ >= kStatusEveryMs)) {
        std::optional<ShipStatus> before = store.LoadShipStatus();
        // Starts from the stored status so that the times of the last error and last shipment
        // survive when this pass does not set them.
        kept = before.value_or(ShipStatus{});
        kept.server = options_.url;
        if (failing) {
            kept.lastError = error;
            kept.lastErrorMillis = now;
        } else {
            kept.lastError.clear();
        }
        if (shipped > 0) kept.lastShippedMillis = now;
        store.SaveShipStatus(kept);  // a status that cannot be kept costs only the status
        last_kept_ms_ = now;
    }
    // Called without the mutex held, so a listener may call Status.
    if (changed && listener_) {
        if (failing)
            listener_(true, error + Waiting(queued));
        else
            listener_(false, "the line store " + options_.url + " takes the runs again" + Waiting(queued));
    }
}

}  // namespace velmora
