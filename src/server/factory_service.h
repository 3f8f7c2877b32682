#pragma once
// The factory server exchanges of the device report and the cloud-ID authorisation, each one
// whole request. They are called on a worker thread (BackgroundRunner), never on the station
// thread, so they take copies of what they need and touch no station state. Tests replace the
// service with a scripted one; production wraps CFactoryClient.
#include <memory>
#include <string>
#include <string_view>

#include "server/dealer_state.h"
#include "server/factory_client.h"

namespace velmora {

// One exchange: rc 0 when the server answered (body is its answer, whatever the HTTP status),
// anything else a transport failure (body is the transport's error text).
struct FactoryReply {
    int rc = -1;
    std::string body;
};

// The report body's device values.
struct ReportRequest {
    std::string oemModel;
    std::string id;  // cloud ID
    std::string uuid;
    std::string sn;
    std::string iccid;
};

class FactoryService {
public:
    virtual ~FactoryService() = default;
    // One dealer login (the remembered account tried again); the answer is read by the caller.
    virtual FactoryReply Login(std::string_view account, std::string_view password) = 0;
    virtual FactoryReply Report(const DealerState& dealer, const ReportRequest& request) = 0;
    // The application for one device (uid, sn) or, with both empty, the dealer's pool figures.
    virtual FactoryReply Apply(const DealerState& dealer, std::string_view uid, std::string_view sn) = 0;
    virtual FactoryReply Result(const DealerState& dealer, std::string_view cloudId,
                                std::string_view sn, std::string_view uid) = 0;
    // Silent re-login with the account and password in `dealer` (RefreshDealerToken): 0 renewed
    // or retried, -1 not possible. Updates accessToken and reloginCount of `dealer`.
    virtual int RenewToken(DealerState& dealer) = 0;
};

// The service over HTTP to `endpoint`.
std::unique_ptr<FactoryService> MakeFactoryService(FactoryEndpoint endpoint);

}  // namespace velmora
