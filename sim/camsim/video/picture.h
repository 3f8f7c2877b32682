#pragma once
// The synthetic test picture of a camera channel: a moving background, a bouncing bar and a
// black box with three lines of text - the serial number, the channel and a clock - so a
// single decoded picture tells which camera sent it and two pictures show that it moves.
#include <cstdint>
#include <string>

#include "font.h"

namespace camsim::video {

struct PictureSpec {
    std::string serial;
    int channel = 0;
    int width = 640;
    int height = 360;
};

inline constexpr int kMaxTextChars = 24;  // longer serial numbers are cut at the box edge

// Where the text lines go; it depends only on the picture size, so a reader can find them.
struct TextLayout {
    int x = 0;
    int y = 0;          // top of the first line
    int scale = 1;      // luma pixels per font pixel
    int lineStep = 0;   // distance between line tops
    int boxWidth = 0;
    int boxHeight = 0;
};
TextLayout LayoutFor(int width, int height);

std::string ChannelLine(int channel);          // "CH 0"
std::string ClockLine(int64_t timeMs);         // "00:01:02.34"

// Draws the picture at `timeMs` into a YUV 4:2:0 frame of spec.width x spec.height.
void RenderPicture(const PictureSpec& spec, int64_t timeMs, Plane y, Plane u, Plane v);

// Reads the three text lines back from a picture's brightness (for instance a decoded frame);
// `luma(x, y)` gives 0..255. Characters that match no glyph well come back as '?'.
struct PictureText {
    std::string serial;
    std::string channel;
    std::string clock;
};
template <class Luma>
PictureText ReadPictureText(int width, int height, Luma luma);

namespace detail {
char MatchGlyph(const uint8_t rows[kGlyphHeight]);
}

template <class Luma>
PictureText ReadPictureText(int width, int height, Luma luma) {
    TextLayout l = LayoutFor(width, height);
    std::string lines[3];
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < kMaxTextChars; ++i) {
            uint8_t rows[kGlyphHeight] = {};
            int gx = l.x + i * kAdvance * l.scale, gy = l.y + line * l.lineStep;
            if (gx + kGlyphWidth * l.scale > width) break;
            for (int r = 0; r < kGlyphHeight; ++r)
                for (int c = 0; c < kGlyphWidth; ++c)
                    if (luma(gx + c * l.scale + l.scale / 2, gy + r * l.scale + l.scale / 2) > 128)
                        rows[r] |= uint8_t(0x10 >> c);
            lines[line] += detail::MatchGlyph(rows);
        }
        while (!lines[line].empty() && lines[line].back() == ' ') lines[line].pop_back();
    }
    return PictureText{lines[0], lines[1], lines[2]};
}

}  // namespace camsim::video
