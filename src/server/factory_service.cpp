#include "server/factory_service.h"

#include "server/dealer_login.h"

namespace velmora {
namespace {

class HttpFactoryService final : public FactoryService {
public:
    explicit HttpFactoryService(FactoryEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

    FactoryReply Login(std::string_view account, std::string_view password) override {
        FactoryReply reply;
        const DealerState nobody;
        reply.rc = CFactoryClient(endpoint_, nobody).Login(account, password, reply.body);
        return reply;
    }
    FactoryReply Report(const DealerState& dealer, const ReportRequest& r) override {
        FactoryReply reply;
        reply.rc = CFactoryClient(endpoint_, dealer)
                       .ReportDevice(r.oemModel, r.id, r.uuid, r.sn, r.iccid, "", reply.body);
        return reply;
    }
    FactoryReply Apply(const DealerState& dealer, std::string_view uid, std::string_view sn) override {
        FactoryReply reply;
        reply.rc = CFactoryClient(endpoint_, dealer).ApplyAuthCode(reply.body, uid, sn, 0);
        return reply;
    }
    FactoryReply Result(const DealerState& dealer, std::string_view cloudId, std::string_view sn,
                        std::string_view uid) override {
        FactoryReply reply;
        reply.rc = CFactoryClient(endpoint_, dealer).SubmitAuthResult(reply.body, cloudId, sn, uid);
        return reply;
    }
    int RenewToken(DealerState& dealer) override { return RefreshDealerToken(endpoint_, dealer); }

private:
    const FactoryEndpoint endpoint_;
};

}  // namespace

std::unique_ptr<FactoryService> MakeFactoryService(FactoryEndpoint endpoint) {
    return std::make_unique<HttpFactoryService>(std::move(endpoint));
}

}  // namespace velmora
