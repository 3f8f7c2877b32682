#include "server/factory_answer.h"

#include <json/reader.h>

#include <cmath>
#include <limits>
#include <memory>

namespace velmora {

namespace {
const Json::Value& NullValue() {
    // Static because JsonMember returns references to it that must outlive the call.
    static const Json::Value null;
    return null;
}
}  // namespace

const Json::Value& JsonMember(const Json::Value& object, std::string_view key) {
    // Checked first because `find` does not accept arrays or scalars; it also lets lookups be
    // chained through a missing parent.
    if (!object.isObject()) return NullValue();
    const Json::Value* found = object.find(key.data(), key.data() + key.size());
    return found != nullptr ? *found : NullValue();
}

std::string JsonText(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            // The begin and end pair keeps zero bytes inside the string, which a C string would
            // cut off.
            if (value.getString(&begin, &end)) return std::string(begin, end);
            return {};
        }
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            return value.asString();
        default:
            return {};
    }
}

bool JsonBool(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    // Whole doubles pass this test too, so 1.0 is true while 0.5 falls through to false.
    if (value.isInt64()) return value.asInt64() != 0;
    if (value.isUInt64()) return value.asUInt64() != 0;
    return false;
}

int JsonInt(const Json::Value& value) {
    if (value.isInt()) return value.asInt();
    // Integers too wide for int also count as doubles: 3000000000 gets here, fails the upper bound
    // and reads as 0.
    if (value.isDouble()) {
        double d = value.asDouble();
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max()) {
            return static_cast<int>(d);
        }
    }
    return 0;
}

FactoryAnswer ParseFactoryAnswer(std::string_view body) {
    FactoryAnswer answer;
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        // Real answers nest three levels; anything past kMaxAnswerNesting is refused rather than
        // recursed into.
        b["stackLimit"] = kMaxAnswerNesting;
        return b;
    }();
    // Nesting beyond the limit makes the reader throw, while malformed text makes `parse` return
    // false; both end with a null root.
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // Parsed into a local so that a partial tree from a failed parse does not reach the
        // answer.
        Json::Value root;
        std::string errors;
        if (reader->parse(body.data(), body.data() + body.size(), &root, &errors)) {
            answer.root = std::move(root);
        }
    } catch (const std::exception&) {
        answer.root = Json::Value();
    }
    answer.success = JsonBool(JsonMember(answer.root, "success"));
    answer.code = JsonInt(JsonMember(answer.root, "code"));
    answer.message = JsonText(JsonMember(answer.root, "message"));
    return answer;
}

LoginAnswer ReadLoginAnswer(std::string_view body) {
    LoginAnswer a;
    a.envelope = ParseFactoryAnswer(body);
    // Refers into `a.envelope.root`, so the envelope must not be reassigned while `data`, `ext` or
    // `link` is in use.
    const Json::Value& data = a.envelope.data();
    a.accessToken = JsonText(JsonMember(data, "accessToken"));
    a.openId = JsonText(JsonMember(data, "openId"));
    const Json::Value& ext = JsonMember(data, "extData");
    a.advanced = JsonBool(JsonMember(ext, "advanced"));
    // The outer `appLink` is an object; the link text is its member of the same name.
    const Json::Value& link = JsonMember(ext, "appLink");
    a.appLink = JsonText(JsonMember(link, "appLink"));
    a.appName = JsonText(JsonMember(link, "appName"));
    // The token goes into the header of every later request: a CR or LF in it would let the
    // server add header lines of its own. Such a login counts as refused.
    for (unsigned char c : a.accessToken) {
        // `c` is unsigned so that bytes from 0x80 up pass; as negative chars they would compare
        // below 0x20.
        if (c < 0x20 || c == 0x7F) {
            a.envelope.success = false;
            a.envelope.message = kBadTokenMessage;
            a.accessToken.clear();
            break;
        }
    }
    return a;
}

ReportAnswer ReadReportAnswer(std::string_view body) {
    ReportAnswer a;
    a.envelope = ParseFactoryAnswer(body);
    a.bind = JsonBool(JsonMember(a.envelope.data(), "bind"));
    return a;
}

ApplyAnswer ReadApplyAnswer(std::string_view body) {
    ApplyAnswer a;
    a.envelope = ParseFactoryAnswer(body);
    a.applied = JsonBool(JsonMember(a.envelope.data(), "applied"));
    a.authCode = JsonText(JsonMember(a.envelope.data(), "authCode"));
    return a;
}

PoolAnswer ReadPoolAnswer(std::string_view body) {
    PoolAnswer a;
    a.envelope = ParseFactoryAnswer(body);
    // A failed answer gives 0 for both figures, the same as an empty pool, so check `success`
    // before using them.
    a.total = JsonInt(JsonMember(a.envelope.data(), "total"));
    a.used = JsonInt(JsonMember(a.envelope.data(), "used"));
    return a;
}

}  // namespace velmora
