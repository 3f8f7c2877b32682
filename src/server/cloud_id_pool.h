#pragma once
// The dealer's cloud-ID pool as the station shows it: remaining, assigned and total. A refresh
// asks the server off the station thread; its answer replaces the figures only when it is a
// success, so a failed refresh keeps what was shown. Listeners hear of every change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "server/dealer_state.h"

namespace velmora {

class BackgroundRunner;
class FactoryService;

struct CloudIdFigures {
    int remaining = 0;  // total - used
    int used = 0;
    int total = 0;
    bool operator==(const CloudIdFigures&) const = default;
};

class CloudIdPool {
public:
    using Listener = std::function<void(const CloudIdFigures&)>;

    // `service` and `runner` must outlive the pool; answers that arrive after the pool is gone
    // are dropped.
    CloudIdPool(FactoryService& service, BackgroundRunner& runner);
    ~CloudIdPool();
    CloudIdPool(const CloudIdPool&) = delete;
    CloudIdPool& operator=(const CloudIdPool&) = delete;

    // Asks for the figures with the dealer's token as it is now. Only the answer of the latest
    // refresh counts (an older one arriving late is dropped).
    void Refresh(const DealerState& dealer);

    // Nothing shown yet (no successful refresh).
    const std::optional<CloudIdFigures>& figures() const { return figures_; }

    // Called on the station thread when the figures change (not when a refresh repeats them).
    void SetListener(Listener listener) { listener_ = std::move(listener); }

private:
    void Apply(uint64_t ticket, std::optional<CloudIdFigures> answer);

    FactoryService& service_;
    BackgroundRunner& runner_;
    std::optional<CloudIdFigures> figures_;
    Listener listener_;
    uint64_t ticket_ = 0;
    std::shared_ptr<CloudIdPool*> self_;  // answers hold a weak reference to this
};

}  // namespace velmora
