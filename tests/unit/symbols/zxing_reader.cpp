// Reads one symbol with ZXing, as raw bytes or as text. The macro must precede the ZXing header,
// since it makes text() return a UTF-8 std::string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "symbol_images.h"

namespace velmora::testing {

std::optional<std::string> ReadWithZxing(const GreyImage& image, Symbology symbology, bool as_text) {
    // The view only points at the pixels, so `image` must outlive the read.
    ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(symbology == Symbology::kQr ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::Code128);
    hints.setTryRotate(false);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    if (as_text) return result.text();
    const auto& bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace velmora::testing
