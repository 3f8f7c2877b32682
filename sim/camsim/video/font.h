#pragma once
// A 5x7 bitmap font drawn straight into the luma plane, so the test picture needs no font
// library and looks the same on every machine.
#include <cstdint>
#include <string_view>

namespace camsim::video {

struct Plane {
    uint8_t* data;
    int stride;
    int width;
    int height;
};

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kAdvance = 6;  // glyph plus one column of space

// Rows of a glyph, bit 4 the leftmost pixel; unknown characters draw as a filled box.
const uint8_t* Glyph(char c);

// Draws `text` with its top-left corner at (x, y), each font pixel `scale` x `scale` luma
// pixels of value `luma`; clipped to the plane.
void DrawText(Plane plane, int x, int y, int scale, uint8_t luma, std::string_view text);

// Width in pixels of `text` at `scale`.
inline int TextWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : (int(text.size()) * kAdvance - 1) * scale;
}

}  // namespace camsim::video
