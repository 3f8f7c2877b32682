// Arbitrary answer bodies through the station's text conversion and every answer reader: no
// crash, no exception, and the station text is always well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "app/text_codec.h"

namespace {
// The characters that may never reach a request header.
const std::string kControl = [] {
    std::string c;
    for (int ch = 0; ch < 0x20; ++ch) c += static_cast<char>(ch);
    return c + '\x7f';
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string text = velmora::AnswerToStationText(body);
    if (!velmora::IsValidUtf8(text)) std::abort();

    const velmora::FactoryAnswer plain = velmora::ParseFactoryAnswer(text);
    velmora::LoginAnswer login = velmora::ReadLoginAnswer(text);
    velmora::ReportAnswer report = velmora::ReadReportAnswer(text);
    velmora::ApplyAnswer apply = velmora::ReadApplyAnswer(text);
    velmora::PoolAnswer pool = velmora::ReadPoolAnswer(text);
    auto same = [&](const velmora::FactoryAnswer& e) {
        return e.success == plain.success && e.code == plain.code && e.message == plain.message;
    };
    // The readers share one envelope and read it alike.
    if (!same(report.envelope) || !same(apply.envelope) || !same(pool.envelope)) std::abort();
    // The login reader alone may refuse an answer the envelope accepts: one whose token would
    // break the request header. Then the token is gone and the refusal says why; otherwise it agrees.
    const std::string sent_token =
        velmora::JsonText(velmora::JsonMember(plain.data(), "accessToken"));
    if (login.accessToken.find_first_of(kControl) != std::string::npos) std::abort();
    if (sent_token.find_first_of(kControl) != std::string::npos) {
        if (login.envelope.success || !login.accessToken.empty() || login.envelope.code != plain.code ||
            login.envelope.message != velmora::kBadTokenMessage)
            std::abort();
    } else if (!same(login.envelope) || login.accessToken != sent_token) {
        std::abort();
    }
    (void)login.envelope.TokenRejected();
    (void)pool.remaining();
    return 0;
}
