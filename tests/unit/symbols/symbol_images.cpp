/*
 * Turns symbols into grey images that a barcode reader can take, and byte strings into readable
 * failure messages. Both kinds of symbol are painted in black on an image first filled with white,
 * so the quiet zone is simply what stays unpainted. An encoder's symbol is first copied into a
 * bitmap and then drawn by the bitmap version.
 */
#include "symbol_images.h"

#include <cstdio>

namespace velmora::testing {

GreyImage RenderQr(const QrBitmap& bitmap, int scale, int quiet) {
    GreyImage img;
    // The quiet zone is given in modules: 21 modules with 4 on each side at scale 3 make 87
    // pixels.
    img.width = img.height = (bitmap.size + 2 * quiet) * scale;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
    for (int y = 0; y < bitmap.size; ++y)
        for (int x = 0; x < bitmap.size; ++x) {
            if (!bitmap.Black(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    img.pixels[static_cast<size_t>((quiet + y) * scale + dy) * img.width + (quiet + x) * scale + dx] = 0;
        }
    return img;
}

GreyImage RenderQr(const QrEncoder& encoder, int scale, int quiet) {
    QrBitmap bitmap;
    bitmap.size = encoder.Size();
    bitmap.pixels.resize(static_cast<size_t>(bitmap.size) * bitmap.size);
    for (int y = 0; y < bitmap.size; ++y)
        for (int x = 0; x < bitmap.size; ++x)
            bitmap.pixels[static_cast<size_t>(y) * bitmap.size + x] = encoder.Dark(x, y) ? 1 : 0;
    return RenderQr(bitmap, scale, quiet);
}

GreyImage RenderBars(const Code128Bars& bars, int scale, int height, int quiet) {
    GreyImage img;
    img.width = (bars.Width() + 2 * quiet) * scale;
    img.height = height;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
    int x = quiet * scale;
    for (int i = 0; i < bars.Count(); ++i) {
        const int w = (bars.Wide(i) ? bars.WideRatio() : 1) * scale;
        if (bars.Bar(i))
            for (int y = 0; y < height; ++y)
                for (int dx = 0; dx < w; ++dx) img.pixels[static_cast<size_t>(y) * img.width + x + dx] = 0;
        // Spaces move the position on as well, though nothing is drawn for them.
        x += w;
    }
    return img;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so a printed \x can only start an escape.
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace velmora::testing
