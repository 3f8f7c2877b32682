// Any bytes into the QR encoder: it never crashes, and every symbol it makes reads back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "label/symbols/qr_encoder.h"
#include "symbol_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto encoder = std::make_unique<velmora::QrEncoder>();
    const bool ok = encoder->Encode(data, size);
    velmora::QrBitmap bitmap;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (velmora::MakeQrBitmap(text, bitmap) != ok) std::abort();
    if (!ok) {
        if (size != 0 && size <= 2953) std::abort();  // every text of byte capacity fits version 40
        return 0;
    }
    const int n = encoder->Size();
    if (encoder->Version() < 1 || encoder->Version() > 40 || n != 4 * encoder->Version() + 17 || bitmap.size != n)
        std::abort();
    const auto image = velmora::testing::RenderQr(bitmap, n <= 57 ? 4 : 3);
    auto read = velmora::testing::ReadWithZxing(image, velmora::testing::Symbology::kQr);
    if (!read) read = velmora::testing::ReadWithZbar(image, velmora::testing::Symbology::kQr);
    if (!read || *read != text) std::abort();
    return 0;
}
