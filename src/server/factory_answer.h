#pragma once
// Reading the factory server's answers. Every answer is an envelope: `success` (boolean),
// `data` (payload object), `code` (integer error code) and `message` (text). A body that is not
// JSON reads as an unsuccessful answer with an empty message; a member of the wrong type reads
// as missing. Nothing here throws.
#include <json/value.h>

#include <climits>
#include <string>
#include <string_view>

namespace velmora {

// Error codes the station reacts to: the access token is no longer accepted.
inline constexpr int kCodeTokenExpired = 100000004;
inline constexpr int kCodeTokenUnknown = 100000005;

// The member `key` of `object`, or a null value when `object` is not an object or lacks it.
const Json::Value& JsonMember(const Json::Value& object, std::string_view key);
// Strings and numbers as their text; anything else (missing, null, object, array) is empty.
std::string JsonText(const Json::Value& value);
// Booleans as themselves, integers as non-zero; anything else false.
bool JsonBool(const Json::Value& value);
// Integers that fit, whole doubles that fit; anything else 0.
int JsonInt(const Json::Value& value);

// Deepest nesting of arrays and objects an answer may have.
inline constexpr int kMaxAnswerNesting = 64;

// The refusal message of a login whose access token holds a control character.
inline constexpr const char* kBadTokenMessage = "the access token from the server holds a control character";

struct FactoryAnswer {
    Json::Value root;  // null when the body is not JSON
    bool success = false;
    int code = 0;
    std::string message;

    const Json::Value& data() const { return JsonMember(root, "data"); }
    bool TokenRejected() const {
        return !success && (code == kCodeTokenExpired || code == kCodeTokenUnknown);
    }
};

FactoryAnswer ParseFactoryAnswer(std::string_view body);

// --- The answers of the four requests ---

struct LoginAnswer {
    FactoryAnswer envelope;
    std::string accessToken;
    std::string openId;
    bool advanced = false;
    std::string appLink;
    std::string appName;
};
LoginAnswer ReadLoginAnswer(std::string_view body);

struct ReportAnswer {
    FactoryAnswer envelope;
    bool bind = false;  // true: newly bound to the dealer; false: reported before
};
ReportAnswer ReadReportAnswer(std::string_view body);

// The apply request for one device. `authCode` is what the camera's P2P configuration gets.
struct ApplyAnswer {
    FactoryAnswer envelope;
    bool applied = false;
    std::string authCode;
};
ApplyAnswer ReadApplyAnswer(std::string_view body);

// The apply request with empty sn and uid: the dealer's cloud-ID pool.
struct PoolAnswer {
    FactoryAnswer envelope;
    int total = 0;
    int used = 0;
    // total - used, held within int (the figures come from outside)
    int remaining() const {
        long long r = static_cast<long long>(total) - used;
        if (r > INT_MAX) return INT_MAX;
        if (r < INT_MIN) return INT_MIN;
        return static_cast<int>(r);
    }
};
PoolAnswer ReadPoolAnswer(std::string_view body);

}  // namespace velmora
