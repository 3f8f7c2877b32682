// Any bytes into the Code 128 encoder: it never crashes, a row stays within its limits and
// agrees with the checksum, and a row of data characters and code-set changes reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "label/symbols/code128.h"
#include "symbol_images.h"

namespace {

// What a reader returns for the text, or nothing when the text holds function characters
// whose reading depends on the reader (FNC1-4, SHIFT, start and stop values).
std::optional<std::string> Expected(const std::string& text) {
    enum { A, B, C } set = B;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (set == C) {
            if (c == 200) set = B;
            else if (c == 201) set = A;
            else if (c >= '0' && c <= '9' && i + 1 < text.size()) out += text.substr(i++, 2);
            else return std::nullopt;
        } else if (c == 199) {
            set = C;
        } else if (set == B && c == 201) {
            set = A;
        } else if (set == A && c == 200) {
            set = B;
        } else if ((set == B && c >= 32 && c <= 126) || (set == A && c >= 1 && c <= 95)) {
            out += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at the first zero byte
    static velmora::Code128Bars bars;
    const bool ok = bars.Encode(text.c_str());
    const int check = velmora::Code128Checksum(text.c_str());
    if (!ok) {
        if (bars.Count() != 0) std::abort();
        return 0;
    }
    if (check < 0 || check > 102 || bars.Count() < 35 || bars.Count() > velmora::Code128Bars::kMaxModules ||
        bars.Width() != bars.Count() || !bars.Bar(0) || !bars.Bar(bars.Count() - 1))
        std::abort();
    const auto expected = Expected(text.c_str());
    if (!expected || expected->empty()) return 0;
    const auto image = velmora::testing::RenderBars(bars, 2, 8);
    auto read = velmora::testing::ReadWithZxing(image, velmora::testing::Symbology::kCode128);
    if (!read) read = velmora::testing::ReadWithZbar(image, velmora::testing::Symbology::kCode128);
    if (!read || *read != *expected) std::abort();
    return 0;
}
