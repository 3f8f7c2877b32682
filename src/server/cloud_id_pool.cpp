#include "server/cloud_id_pool.h"

#include "app/background.h"
#include "server/factory_answer.h"
#include "server/factory_service.h"

namespace velmora {

CloudIdPool::CloudIdPool(FactoryService& service, BackgroundRunner& runner)
    : service_(service), runner_(runner), self_(std::make_shared<CloudIdPool*>(this)) {}

CloudIdPool::~CloudIdPool() = default;

void CloudIdPool::Refresh(const DealerState& dealer) {
    const uint64_t ticket = ++ticket_;
    std::weak_ptr<CloudIdPool*> weak = self_;
    FactoryService* service = &service_;
    // `dealer` is captured by copy, so a login that changes the caller's state does not affect a
    // request already queued.
    runner_.Submit([weak, service, dealer, ticket]() -> BackgroundRunner::Continuation {
        FactoryReply reply = service->Apply(dealer, "", "");
        std::optional<CloudIdFigures> figures;
        if (reply.rc == 0) {
            PoolAnswer pool = ReadPoolAnswer(reply.body);
            if (pool.envelope.success) figures = CloudIdFigures{pool.remaining(), pool.used, pool.total};
        }
        return [weak, ticket, figures] {
            if (auto self = weak.lock()) (*self)->Apply(ticket, figures);
        };
    });
}

void CloudIdPool::Apply(uint64_t ticket, std::optional<CloudIdFigures> answer) {
    // With ticket 3 current, a successful answer to ticket 2 is still dropped.
    if (ticket != ticket_ || !answer) return;
    if (figures_ && *figures_ == *answer) return;
    figures_ = answer;
    if (listener_) listener_(*figures_);
}

}  // namespace velmora
