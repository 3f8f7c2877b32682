// Arbitrary answer bodies through the station's text conversion and every answer reader: no
// crash, no exception, and the station text is always well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "app/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string text = velmora::AnswerToStationText(body);
    if (!velmora::IsValidUtf8(text)) std::abort();

    velmora::LoginAnswer login = velmora::ReadLoginAnswer(text);
    velmora::ReportAnswer report = velmora::ReadReportAnswer(text);
    velmora::ApplyAnswer apply = velmora::ReadApplyAnswer(text);
    velmora::PoolAnswer pool = velmora::ReadPoolAnswer(text);
    // The four readers share one envelope: they must agree on it.
    if (login.envelope.success != report.envelope.success ||
        apply.envelope.code != pool.envelope.code ||
        login.envelope.message != apply.envelope.message) {
        std::abort();
    }
    (void)login.envelope.TokenRejected();
    (void)pool.remaining();
    return 0;
}
