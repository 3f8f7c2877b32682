#pragma once
// The one-request HTTP client of the factory server. Every exchange (dealer login, device
// report, authorisation apply/result, the cloud-ID pool figures) is one CFactoryClient made on
// the stack, one request, then gone: the easy handle is released at the end of the first
// Perform. Results: 0 the server answered (whatever the HTTP status), -1 no handle / bad
// argument, -2 the transfer failed (answer = libcurl's error text).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/dealer_state.h"

namespace velmora {

// Where diagnostic lines go. `error` is true for transfer failures (the station's standard
// error), false for the answer lines (standard output).
using FactoryDiagnostics = std::function<void(bool error, std::string_view line)>;

// Writes the lines to standard output / standard error.
FactoryDiagnostics StandardFactoryDiagnostics();

// The deployment values and transport limits a request needs.
struct FactoryEndpoint {
    std::string baseUrl;       // FactoryBaseUrl: scheme and host, no trailing '/'
    std::string clientId;      // FactoryClientId: the Authorization header, clientId of login
    SealedSecret clientSecret;  // FactoryClientSecret: clientSecret of login; never printed
    // A dead server must not hold the operator for minutes: the TCP (and TLS) connect gets
    // kConnectTimeoutMs, the whole exchange kTotalTimeoutMs.
    static constexpr long kConnectTimeoutMs = 5000;
    static constexpr long kTotalTimeoutMs = 20000;
    long connectTimeoutMs = kConnectTimeoutMs;
    long totalTimeoutMs = kTotalTimeoutMs;
    // Null: no diagnostic output at all.
    FactoryDiagnostics diagnostics = StandardFactoryDiagnostics();
};

// No real answer comes near this size; a bigger one is cut off and the request fails (-2) with
// kAnswerTooLarge as its answer, so a broken or hostile server cannot fill the station's memory.
inline constexpr std::size_t kMaxFactoryAnswerBytes = 1u << 20;
inline constexpr const char* kAnswerTooLarge =
    "the factory server's answer is larger than 1 MiB and was refused";
// A token holding a control character is never put into a request header (-1, this answer).
inline constexpr const char* kTokenRefused =
    "the access token holds a control character and was not sent";

// Request methods of Perform.
inline constexpr int kFactoryGet = 1;
inline constexpr int kFactoryPost = 2;

// The fixed paths of the factory server API.
inline constexpr std::string_view kLoginPath = "/api/partner/account/login";
inline constexpr std::string_view kReportPath = "/api/partner/device/report";
inline constexpr std::string_view kApplyPath = "/api/partner/authLimit/apply";
inline constexpr std::string_view kResultPath = "/api/partner/authLimit/result";

class CFactoryClient {
public:
    // `dealer` supplies the access token of the token header at the moment of the request; it
    // must outlive the client.
    CFactoryClient(const FactoryEndpoint& endpoint, const DealerState& dealer);
    ~CFactoryClient();
    CFactoryClient(const CFactoryClient&) = delete;
    CFactoryClient& operator=(const CFactoryClient&) = delete;

    int Login(std::string_view account, std::string_view password, std::string& answer);
    int ReportDevice(std::string_view oemModel, std::string_view id, std::string_view uuid,
                     std::string_view sn, std::string_view iccid, std::string_view isolationId,
                     std::string& answer);
    // type 0 is the cloud P2P ID; any other type answers "参数错误" with -1 and sends nothing.
    int ApplyAuthCode(std::string& answer, std::string_view uid, std::string_view sn, int type);
    int SubmitAuthResult(std::string& answer, std::string_view p2pId, std::string_view sn,
                         std::string_view uid);
    int Get(std::string_view url, std::string& answer);
    int Post(std::string_view url, std::string_view body, std::string& answer);

    // The only operation that talks to libcurl. method: kFactoryGet or kFactoryPost.
    int Perform(int method, std::string_view url, std::string_view body, std::string& answer);

    bool HasHandle() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;  // CURL*, released at the end of the first Perform
    FactoryEndpoint endpoint_;
    const DealerState& dealer_;
};

// --- Request builders (also used by the tests and the benchmark) ---

// RFC 3986 percent-encoding of a query value: unreserved characters stay, every other byte is
// %XX (upper-case hex).
std::string PercentEncode(std::string_view value);

// `value` as a JSON string literal with standard escaping, quotes included.
std::string JsonQuoted(std::string_view value);

// Compact JSON objects with the members in the order the server expects.
std::string BuildLoginBody(std::string_view account, std::string_view password,
                           std::string_view clientId, std::string_view clientSecret);
std::string BuildReportBody(std::string_view id, std::string_view sn, std::string_view uuid,
                            std::string_view iccid, std::string_view isolationId,
                            std::string_view oemModel);
std::string BuildAuthResultBody(std::string_view p2pId);

std::string BuildApplyUrl(std::string_view baseUrl, std::string_view sn, std::string_view uid);
std::string BuildResultUrl(std::string_view baseUrl, std::string_view sn, std::string_view uid,
                           std::string_view p2pId);

// The answer body as station text: UTF-8, cut at the first NUL, every ill-formed sequence
// replaced by U+FFFD (the server speaks UTF-8; nothing is rejected).
std::string AnswerToStationText(std::string_view body);

}  // namespace velmora
