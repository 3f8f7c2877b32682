// Test helpers: grey images of our symbols for the decoders, and the two decoders behind one
// small interface. zbar and ZXing live in separate translation units (their headers clash).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "label/symbols/code128.h"
#include "label/symbols/qr_encoder.h"

namespace velmora::testing {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // 0 black, 255 white, row after row
};

// The QR bitmap with a quiet zone of `quiet` modules, `scale` pixels per module.
GreyImage RenderQr(const QrBitmap& bitmap, int scale, int quiet = 4);
GreyImage RenderQr(const QrEncoder& encoder, int scale, int quiet = 4);
// The module row with a quiet zone of `quiet` modules each side, bars `height` pixels high.
GreyImage RenderBars(const Code128Bars& bars, int scale, int height, int quiet = 10);

enum class Symbology { kQr, kCode128 };

// The decoded content as raw bytes (no character set conversion), or nothing.
// The symbol's bytes; with `as_text` the text a phone app shows instead: the reader's own
// character-set handling (Shift JIS for kanji segments, its guess for byte segments) to UTF-8.
std::optional<std::string> ReadWithZxing(const GreyImage& image, Symbology symbology, bool as_text = false);
std::optional<std::string> ReadWithZbar(const GreyImage& image, Symbology symbology, bool as_text = false);

// Printable form of a byte string for failure messages.
std::string Printable(const std::string& bytes);

}  // namespace velmora::testing
