#pragma once
// Millimetres to printer pixels, the way labels have always been laid out: the scale is kept
// in single precision and every length is truncated to whole pixels at each step, so a layout
// gives the same pixels here as on the stations that printed it before.
#include "label/label_layout.h"

namespace velmora {

// Millimetres per pixel for a resolution in dots per inch (single precision).
float MmPerPixel(int dpi);

// A length in millimetres as whole pixels, truncated toward zero.
int MmToPixels(double mm, float mm_per_px);

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// The rectangle of label `column` (0-based) on a page: labels sit side by side without a gap,
// each one's left edge the previous one's right edge.
PixelRect LabelRectOnPage(const TipsConfig& layout, int column, float mm_per_px_x, float mm_per_px_y);

// A component's rectangle inside a label.
PixelRect ComponentRect(const _TIP_LABEL_PARAM& component, const PixelRect& label, float mm_per_px_x,
                        float mm_per_px_y);

// A Code 128 component: the human-readable line takes `textHeight` pixels at the bottom and the
// bars are stretched over `barHeight` pixels from the top (the rest is the gap between them).
struct BarcodePixels {
    int textHeight = 0;
    int barHeight = 0;
};
BarcodePixels BarcodeSplit(const _TIP_LABEL_PARAM& component, const PixelRect& rect, float mm_per_px_y);

// Quiet zones the scanners need around a symbol, in modules.
inline constexpr int kQrQuietModules = 4;
inline constexpr int kCode128QuietModules = 10;
// The smallest module, in printer dots, that the station counts on every reader to scan.
inline constexpr int kMinModuleDots = 2;

// A symbol of `modules_w` x `modules_h` modules (1 high for a bar row) drawn in whole dots
// inside a box: every module is `dots` x `dots` printer pixels and the symbol is centred, its
// quiet zone (`quiet` modules each side, across the width; for a QR code also above and
// below) inside the box. `dots` is 0 when the box cannot hold the symbol at one dot per module.
struct SymbolDots {
    int dots = 0;
    int left = 0;  // the symbol's first module, in the box's pixel coordinates
    int top = 0;
    int width = 0;   // modules_w x dots
    int height = 0;  // modules_h x dots (0 for a bar row: its height is the box's)
    bool operator==(const SymbolDots&) const = default;
};
SymbolDots QrDots(const PixelRect& box, int modules);
SymbolDots BarDots(const PixelRect& box, int modules);

// Text height in pixels and weight (400 for 1 mm, 50 more per further millimetre, truncated).
int TextPixelHeight(double font_mm, float mm_per_px_y);
int TextWeight(double font_mm);

}  // namespace velmora
