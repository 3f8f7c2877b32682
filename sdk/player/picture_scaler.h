#pragma once
// Turns a decoded picture into the 32-bit RGB picture a window paints, at the window's size, in
// one pass and without allocating once the sizes are settled.
//
// Planar 4:2:0 (what H.264 and H.265 decode to in software) takes the fast path: for every
// output row the nearest source row is converted once at the source width with libyuv's SIMD
// kernels, then sampled across to the output width (nearest pixel); an output row that repeats
// the row above is a copy of it. Every other format goes through libswscale.
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace velmora::player {

class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Writes `picture` scaled to out_width x out_height as 0xffRRGGBB words into `out` (rows
    // `stride` bytes apart). False when the format cannot be converted.
    bool convert(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height);

    // For tests: the fast path's sampling across, with or without the AVX2 kernel. The source
    // row must hold at least source_width + 8 words.
    void sampleRow(const uint32_t* source, uint32_t* out, bool allow_simd) const;
    // The column plan for these widths (what convert() sets up for itself).
    void planColumns(int source_width, int out_width);

private:
    bool convertPlanar(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height);
    bool convertOther(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height);

    // Nearest source column of each output column.
    std::vector<int32_t> columns_;
    // Blocks of 8 (enlarging) or 4 output columns whose sources lie within 8 words of the
    // block's first source column: one permute per block. 0 when not every block qualifies.
    int lanes_ = 0;
    int sourceWidth_ = 0, outWidth_ = 0;
    std::vector<uint32_t> row_;  // one source row as RGB, plus room for the permute's reach

    SwsContext* sws_ = nullptr;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1, swsOutWidth_ = 0, swsOutHeight_ = 0;
};

}  // namespace velmora::player
