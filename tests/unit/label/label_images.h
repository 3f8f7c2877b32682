// Test helpers: label pictures as grey images for the symbol decoders, cut out by rectangle.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "label/label_geometry.h"
#include "symbol_images.h"

namespace velmora::testing {

GreyImage ToGrey(const QImage& image);
// The part of `image` inside `rect` grown by `margin` pixels on every side (clipped).
GreyImage Crop(const GreyImage& image, const PixelRect& rect, int margin);
// The bounding box of dark pixels (below 128) inside `rect`; empty rect when there are none.
PixelRect DarkBox(const GreyImage& image, const PixelRect& rect);
// Both decoders must read the same content; nothing when either fails or they disagree.
std::optional<std::string> ReadBoth(const GreyImage& image, Symbology symbology, std::string* why = nullptr);

}  // namespace velmora::testing
