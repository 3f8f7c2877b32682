/*
 * Turns a rendered label picture into a tightly packed 8-bit grey buffer, cuts rectangles out of
 * it, finds the ink in them and has two decoders read a symbol. Rectangles are half-open: right
 * and bottom lie one past the last pixel. The tests convert a picture once, then crop a symbol
 * with some white around it and hand that to both decoders.
 */
#include "label_images.h"

#include <algorithm>

namespace velmora::testing {

GreyImage ToGrey(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    GreyImage out;
    out.width = grey.width();
    out.height = grey.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    // QImage pads each scan line to a multiple of four bytes, a 719 pixel row to 720, so rows are
    // copied one at a time without the padding.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(grey.constScanLine(y), out.width, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    return out;
}

GreyImage Crop(const GreyImage& image, const PixelRect& rect, int margin) {
    const int left = std::max(0, rect.left - margin), top = std::max(0, rect.top - margin);
    const int right = std::min(image.width, rect.right + margin), bottom = std::min(image.height, rect.bottom + margin);
    GreyImage out;
    // A rectangle outside the image can leave right below left or bottom below top; the size is
    // then held at 0 and the loops copy nothing.
    out.width = std::max(0, right - left);
    out.height = std::max(0, bottom - top);
    out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.pixels.push_back(image.pixels[static_cast<std::size_t>(y) * image.width + x]);
    return out;
}

PixelRect DarkBox(const GreyImage& image, const PixelRect& rect) {
    // Starts inside out, so the first dark pixel replaces all four sides.
    PixelRect box{rect.right, rect.bottom, rect.left, rect.top};
    bool any = false;
    for (int y = std::max(0, rect.top); y < std::min(image.height, rect.bottom); ++y)
        for (int x = std::max(0, rect.left); x < std::min(image.width, rect.right); ++x) {
            if (image.pixels[static_cast<std::size_t>(y) * image.width + x] >= 128) continue;
            any = true;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return any ? box : PixelRect{};
}

std::optional<std::string> ReadBoth(const GreyImage& image, Symbology symbology, std::string* why) {
    const auto zxing = ReadWithZxing(image, symbology);
    const auto zbar = ReadWithZbar(image, symbology);
    if (why != nullptr) {
        *why = "zxing: " + (zxing ? Printable(*zxing) : std::string("(nothing)")) +
               ", zbar: " + (zbar ? Printable(*zbar) : std::string("(nothing)"));
    }
    if (!zxing || !zbar || *zxing != *zbar) return std::nullopt;
    return zxing;
}

}  // namespace velmora::testing
