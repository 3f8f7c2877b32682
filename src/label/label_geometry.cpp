/*
 * Turns a label layout in millimetres into printer pixels, working from scale to label, to
 * component, to symbol module. A resolution of zero or less gives scale 0, which turns every
 * length into 0 pixels and leaves symbols with 0 dots.
 */
#include "label/label_geometry.h"

#include <algorithm>

namespace velmora {

float MmPerPixel(int dpi) {
    if (dpi <= 0) return 0.0f;
    return 254.0f / static_cast<float>(dpi) / 10.0f;
}

int MmToPixels(double mm, float mm_per_px) {
    if (mm_per_px <= 0.0f) return 0;
    // The scale stays a float, the division happens in double: the historic arithmetic.
    return static_cast<int>(mm / static_cast<double>(mm_per_px));
}

PixelRect LabelRectOnPage(const TipsConfig& layout, int column, float mm_per_px_x, float mm_per_px_y) {
    PixelRect r;
    const int label_width = MmToPixels(layout.width, mm_per_px_x);
    // Edges are chained from the truncated width: at 300 dpi a 90 mm label is 1062 pixels, so
    // column 2 starts at 2124, not the 2125 that truncating 180 mm would give.
    for (int k = 0; k <= column; ++k) {
        r.left = k == 0 ? 0 : r.right;
        r.right = r.left + label_width;
    }
    r.top = 0;
    r.bottom = MmToPixels(layout.height, mm_per_px_y);
    return r;
}

PixelRect ComponentRect(const _TIP_LABEL_PARAM& c, const PixelRect& label, float mm_per_px_x, float mm_per_px_y) {
    PixelRect r;
    r.top = label.top + MmToPixels(c.y, mm_per_px_y);
    r.bottom = r.top + MmToPixels(c.height, mm_per_px_y);
    r.left = label.left + MmToPixels(c.x, mm_per_px_x);
    // Offset and size are truncated separately: at 300 dpi, 1.5 mm plus 1.5 mm gives 17 + 17
    // pixels, while 3 mm gives 35.
    r.right = r.left + MmToPixels(c.width, mm_per_px_x);
    return r;
}

BarcodePixels BarcodeSplit(const _TIP_LABEL_PARAM& c, const PixelRect& rect, float mm_per_px_y) {
    BarcodePixels b;
    b.textHeight = MmToPixels(c.height / 3, mm_per_px_y);
    // Multiplying before the integer division keeps the fraction: 15 text pixels reserve 18, a gap
    // of 3.
    b.barHeight = rect.Height() - b.textHeight * 12 / 10;
    return b;
}

SymbolDots QrDots(const PixelRect& box, int modules) {
    SymbolDots s;
    const int span = modules + 2 * kQrQuietModules;
    if (modules <= 0 || box.Width() <= 0 || box.Height() <= 0) return s;
    // For 29 modules the span is 37, so a 236-pixel box gives 6 dots and a 174-pixel symbol.
    s.dots = std::min(box.Width(), box.Height()) / span;
    if (s.dots == 0) return s;
    s.width = s.height = modules * s.dots;
    // Rounding the centre down keeps the symbol on the same dots at every column of a page.
    s.left = box.left + (box.Width() - s.width) / 2;
    s.top = box.top + (box.Height() - s.height) / 2;
    return s;
}

SymbolDots BarDots(const PixelRect& box, int modules) {
    SymbolDots s;
    const int span = modules + 2 * kCode128QuietModules;
    if (modules <= 0 || box.Width() <= 0) return s;
    // Only the width limits the dots here.
    s.dots = box.Width() / span;
    if (s.dots == 0) return s;
    s.width = modules * s.dots;
    s.left = box.left + (box.Width() - s.width) / 2;
    s.top = box.top;
    return s;
}

int TextPixelHeight(double font_mm, float mm_per_px_y) { return MmToPixels(font_mm, mm_per_px_y); }

int TextWeight(double font_mm) { return static_cast<int>(400 + 50 * (font_mm - 1)); }

}  // namespace velmora
