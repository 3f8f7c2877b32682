/*
 * Scans a grey image with zbar for one symbology and returns the first symbol's bytes, or nothing.
 * Scanner and image are created for each call and destroyed before it returns, so no setting
 * carries over to the next.
 */
#include <zbar.h>

#include "symbol_images.h"

namespace velmora::testing {
using namespace zbar;

std::optional<std::string> ReadWithZbar(const GreyImage& image, Symbology symbology, bool as_text) {
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    const zbar_symbol_type_t type = symbology == Symbology::kQr ? ZBAR_QRCODE : ZBAR_CODE128;
    // ZBAR_NONE addresses every symbology, so this must come before the line that enables the
    // wanted one.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, type, ZBAR_CFG_ENABLE, 1);
    // Raw bytes: without this zbar guesses a character set and converts QR content to UTF-8.
    zbar_image_scanner_set_config(scanner, type, ZBAR_CFG_BINARY, as_text ? 0 : 1);
    if (symbology == Symbology::kCode128) zbar_image_scanner_set_config(scanner, type, ZBAR_CFG_MIN_LEN, 0);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
    // With no cleanup handler zbar does not free the pixels; they stay the caller's.
    zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
    std::optional<std::string> out;
    if (zbar_scan_image(scanner, zimage) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage);
        // The bytes are copied with their length, because the symbol goes away with the image.
        if (symbol != nullptr)
            out = std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return out;
}

}  // namespace velmora::testing
