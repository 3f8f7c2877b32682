#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace camsim::video {

std::string ChannelLine(int channel) { return "CH " + std::to_string(channel); }

// Works in hundredths, cutting off the last digit: 62345 ms becomes 6234, shown as 00:01:02.34.
// Negative times show as zero, and the hours wrap after 99 so the text keeps its 11 characters.
std::string ClockLine(int64_t timeMs) {
    if (timeMs < 0) timeMs = 0;
    int64_t cs = timeMs / 10;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", int(cs / 360000 % 100), int(cs / 6000 % 60),
                  int(cs / 100 % 60), int(cs % 100));
    return text;
}

// The scale is the smaller of what height and width allow, but at least 1; a height of 360 allows
// 7. The width must hold the longest permitted line, so the scale does not depend on the actual
// text.
TextLayout LayoutFor(int width, int height) {
    const int longest = kMaxTextChars;
    TextLayout l;
    int byHeight = height / 50;
    int byWidth = (width * 9 / 10) / (longest * kAdvance + 2);
    l.scale = std::max(1, std::min(byHeight, byWidth));
    l.x = l.scale * 2 + width / 40;
    l.y = l.scale * 2 + height / 30;
    l.lineStep = (kGlyphHeight + 3) * l.scale;
    l.boxWidth = int(longest) * kAdvance * l.scale + 3 * l.scale;
    l.boxHeight = 3 * l.lineStep + l.scale;
    return l;
}

namespace {
// Clips to the plane. The right and bottom edges are computed before the start is clamped, so x0 =
// -4 with w = 10 fills columns 0 to 5 instead of shifting the rectangle.
void FillRect(Plane p, int x0, int y0, int w, int h, uint8_t value) {
    int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int y = y0; y < y1; ++y)
        if (x1 > x0) std::memset(p.data + size_t(y) * p.stride + x0, value, size_t(x1 - x0));
}
}  // namespace

void RenderPicture(const PictureSpec& spec, int64_t timeMs, Plane y, Plane u, Plane v) {
    const int w = spec.width, h = spec.height;
    // Diagonal luma bands that drift with time, and slowly turning colours. The bands stay well
    // below a reader's threshold (mid grey) in any faithful conversion to RGB, colour included,
    // so that only the text, the box and the bar read as lit or dark: the brightest band with the
    // strongest colour is about grey 110.
    const int shift = int(timeMs / 8);
    for (int row = 0; row < h; ++row) {
        uint8_t* line = y.data + size_t(row) * y.stride;
        for (int col = 0; col < w; ++col) {
            int t = (col + row + shift) & 255;
            line[col] = uint8_t(40 + (t < 128 ? t : 255 - t) / 2);
        }
    }
    const int hue = int(timeMs / 40);
    for (int row = 0; row < h / 2; ++row) {
        uint8_t* lu = u.data + size_t(row) * u.stride;
        uint8_t* lv = v.data + size_t(row) * v.stride;
        for (int col = 0; col < w / 2; ++col) {
            lu[col] = uint8_t(128 + ((col * 2 + hue) & 63) - 32);
            lv[col] = uint8_t(128 + ((row * 2 + hue * 2) & 63) - 32);
        }
    }
    // A bar that sweeps across once every two seconds.
    int barWidth = std::max(4, w / 24);
    int period = 2000;
    int phase = int(timeMs % (2 * period));
    int travel = w - barWidth;
    int barX = phase < period ? travel * phase / period : travel * (2 * period - phase) / period;
    FillRect(y, barX, h * 2 / 3, barWidth, h / 4, 235);
    FillRect(Plane{u.data, u.stride, w / 2, h / 2}, barX / 2, h / 3, barWidth / 2, h / 8, 128);
    FillRect(Plane{v.data, v.stride, w / 2, h / 2}, barX / 2, h / 3, barWidth / 2, h / 8, 128);

    TextLayout l = LayoutFor(w, h);
    size_t chars = std::max({std::min(spec.serial.size(), size_t(kMaxTextChars)),
                             ChannelLine(spec.channel).size(), ClockLine(timeMs).size()});
    l.boxWidth = int(chars) * kAdvance * l.scale + 3 * l.scale;
    FillRect(y, l.x - 2 * l.scale, l.y - 2 * l.scale, l.boxWidth + 2 * l.scale, l.boxHeight + 2 * l.scale, 16);
    Plane cu{u.data, u.stride, w / 2, h / 2}, cv{v.data, v.stride, w / 2, h / 2};
    // Neutral colour under the box so the text stays white on black.
    FillRect(cu, (l.x - 2 * l.scale) / 2, (l.y - 2 * l.scale) / 2, (l.boxWidth + 3 * l.scale) / 2,
             (l.boxHeight + 3 * l.scale) / 2, 128);
    FillRect(cv, (l.x - 2 * l.scale) / 2, (l.y - 2 * l.scale) / 2, (l.boxWidth + 3 * l.scale) / 2,
             (l.boxHeight + 3 * l.scale) / 2, 128);
    DrawText(y, l.x, l.y, l.scale, 235, std::string_view(spec.serial).substr(0, kMaxTextChars));
    DrawText(y, l.x, l.y + l.lineStep, l.scale, 235, ChannelLine(spec.channel));
    DrawText(y, l.x, l.y + 2 * l.lineStep, l.scale, 235, ClockLine(timeMs));
}

namespace detail {
// Picks the character with the fewest differing pixels, counted as set bits after XOR. Starting at
// 3 with a strict comparison accepts at most 2 wrong pixels; anything worse gives '?'. On a tie
// the character earlier in the list wins.
char MatchGlyph(const uint8_t rows[kGlyphHeight]) {
    static const std::string kChars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-:./_";
    char best = '?';
    int bestErrors = 3;  // compression may flip a pixel or two at the edges
    for (char c : kChars) {
        const uint8_t* g = Glyph(c);
        int errors = 0;
        for (int r = 0; r < kGlyphHeight; ++r) errors += __builtin_popcount(unsigned(g[r] ^ rows[r]));
        if (errors < bestErrors) {
            bestErrors = errors;
            best = c;
        }
    }
    return best;
}
}  // namespace detail

}  // namespace camsim::video
