/*
 * Scales and converts decoded pictures by point sampling, on a path chosen by pixel format. For
 * planar pictures, planColumns works out once per pair of widths which source column each output
 * column takes and how many columns one AVX2 step may handle; sampleRow then applies that plan to
 * each converted row. Other formats use a libswscale context that is kept while sizes and format
 * stay the same. Plan, row buffer and context belong to the object and change without a lock, so
 * one object must not convert on two threads at once.
 */
#include "picture_scaler.h"

#include <immintrin.h>

#include <cstring>

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmora::player {

namespace {

// The nearest of `from` samples for sample `i` of `to`, taken at the centres.
int32_t Nearest(int i, int from, int to) { return int32_t((int64_t(i) * 2 + 1) * from / (int64_t(to) * 2)); }

// Loads 8 source words from the block's first column and picks among them by indices relative to
// it. That is right only if each block's columns lie within 8 words, which planColumns checks
// before setting lanes_. With 8 lanes, a width of 14 goes as 8, 4 and 2 single columns.
__attribute__((target("avx2"))) void SampleBlocksAvx2(const uint32_t* source, const int32_t* columns, uint32_t* out,
                                                      int width, int lanes) {
    int x = 0;
    if (lanes == 8) {
        // Enlarging: 8 output columns never reach past 8 source words.
        for (; x + 8 <= width; x += 8) {
            const int32_t base = columns[x];
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + base));
            const __m256i idx = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x)),
                                                 _mm256_set1_epi32(base));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(words, idx));
        }
    }
    for (; x + 4 <= width; x += 4) {
        const int32_t base = columns[x];
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + base));
        const __m128i idx = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + x)),
                                          _mm_set1_epi32(base));
        // The cast leaves the upper four indices undefined, which does no harm as only the lower
        // four results are stored.
        const __m256i picked = _mm256_permutevar8x32_epi32(words, _mm256_castsi128_si256(idx));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(picked));
    }
    for (; x < width; ++x) out[x] = source[columns[x]];
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

PictureScaler::~PictureScaler() { sws_freeContext(sws_); }

void PictureScaler::planColumns(int source_width, int out_width) {
    if (source_width == sourceWidth_ && out_width == outWidth_) return;
    sourceWidth_ = source_width;
    outWidth_ = out_width;
    columns_.resize(size_t(out_width));
    for (int x = 0; x < out_width; ++x) columns_[size_t(x)] = Nearest(x, source_width, out_width);
    // Columns never decrease, so last minus first is a block's whole span. Going from 1920 to 960
    // starts 1, 3, 5, 7: a span of 6 suits 4 lanes, but 8 columns span 14, so lanes_ becomes 4.
    // Going to 640 starts 1, 4, 7, 10, a span of 9, and lanes_ becomes 0.
    auto fits = [this, out_width](int lanes) {
        for (int x = 0; x + lanes <= out_width; x += lanes)
            if (columns_[size_t(x + lanes - 1)] - columns_[size_t(x)] >= 8) return false;
        return true;
    };
    // The 8-wide pass leaves its tail to the 4-wide one, so 8 needs 4 as well.
    lanes_ = !fits(4) ? 0 : fits(8) ? 8 : 4;
    // A load that starts at the last source column reads up to index source_width + 6; the spare
    // words keep it inside the buffer.
    row_.assign(size_t(source_width) + 8, 0);
}

void PictureScaler::sampleRow(const uint32_t* source, uint32_t* out, bool allow_simd) const {
    if (allow_simd && lanes_ > 0 && HasAvx2()) {
        SampleBlocksAvx2(source, columns_.data(), out, outWidth_, lanes_);
        return;
    }
    for (int x = 0; x < outWidth_; ++x) out[x] = source[columns_[size_t(x)]];
}

bool PictureScaler::convert(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height) {
    // Nearest divides by the output size, so a zero must not get past here.
    if (picture.width <= 0 || picture.height <= 0 || out_width <= 0 || out_height <= 0) return false;
    if (picture.format == AV_PIX_FMT_YUV420P || picture.format == AV_PIX_FMT_YUVJ420P)
        return convertPlanar(picture, out, stride, out_width, out_height);
    return convertOther(picture, out, stride, out_width, out_height);
}

bool PictureScaler::convertPlanar(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height) {
    // Limited-range BT.601, as libswscale converts by default; J420 is the full-range variant.
    const auto rowToRgb = picture.format == AV_PIX_FMT_YUVJ420P ? &libyuv::J420ToARGB : &libyuv::I420ToARGB;
    const bool sameWidth = out_width == picture.width;
    if (!sameWidth) planColumns(picture.width, out_width);
    int lastSource = -1;
    for (int y = 0; y < out_height; ++y) {
        uint8_t* line = out + size_t(y) * size_t(stride);
        const int sy = Nearest(y, picture.height, out_height);
        // Source rows never go backwards, so a repeat is the row just written: 2 rows drawn as 4
        // take 0, 0, 1, 1. Starting lastSource at -1 makes row 0 convert, so line - stride stays
        // inside the output.
        if (sy == lastSource) {
            std::memcpy(line, line - stride, size_t(out_width) * 4);
            continue;
        }
        lastSource = sy;
        const uint8_t* yRow = picture.data[0] + ptrdiff_t(sy) * picture.linesize[0];
        const uint8_t* uRow = picture.data[1] + ptrdiff_t(sy / 2) * picture.linesize[1];
        const uint8_t* vRow = picture.data[2] + ptrdiff_t(sy / 2) * picture.linesize[2];
        uint8_t* target = sameWidth ? line : reinterpret_cast<uint8_t*>(row_.data());
        // One row at a time, so the strides are not needed and stay 0.
        if (rowToRgb(yRow, 0, uRow, 0, vRow, 0, target, 0, picture.width, 1) != 0) return false;
        if (!sameWidth) sampleRow(row_.data(), reinterpret_cast<uint32_t*>(line), true);
    }
    return true;
}

bool PictureScaler::convertOther(const AVFrame& picture, uint8_t* out, int stride, int out_width, int out_height) {
    if (!sws_ || swsWidth_ != picture.width || swsHeight_ != picture.height || swsFormat_ != picture.format ||
        swsOutWidth_ != out_width || swsOutHeight_ != out_height) {
        // Sizes and format are recorded only after success. A failed sws_getContext leaves sws_
        // null, which makes the next call try again.
        sws_freeContext(sws_);
        // Point sampling, as on the fast path: a live preview gains nothing visible from filtering.
        sws_ = sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format), out_width, out_height,
                              AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!sws_) return false;
        swsWidth_ = picture.width;
        swsHeight_ = picture.height;
        swsFormat_ = picture.format;
        swsOutWidth_ = out_width;
        swsOutHeight_ = out_height;
    }
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    return sws_scale(sws_, picture.data, picture.linesize, 0, picture.height, dst, dstStride) == out_height;
}

}  // namespace velmora::player
