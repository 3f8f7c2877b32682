// The window's conversion against libswscale as the reference: every output pixel is the
// reference colour of the source pixel nearest to it, for shrinking, enlarging, same size, odd
// sizes and both colour ranges; the AVX2 sampling equals the plain loop; and once the sizes are
// settled a picture costs no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "picture_scaler.h"
#include "support/counting_allocator.h"

namespace {

using velmora::player::PictureScaler;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// A 4:2:0 picture of noise, so a pixel taken from the wrong place shows.
Frame NoisePicture(int w, int h, AVPixelFormat format, unsigned seed) {
    Frame f(av_frame_alloc());
    f->width = w;
    f->height = h;
    f->format = format;
    if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
    std::mt19937 rng(seed);
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) f->data[plane][ptrdiff_t(y) * f->linesize[plane] + x] = uint8_t(16 + rng() % 220);
    }
    return f;
}

// The whole picture at its own size through libswscale.
std::vector<uint32_t> Reference(const AVFrame& f) {
    std::vector<uint32_t> out(size_t(f.width) * size_t(f.height));
    SwsContext* sws = sws_getContext(f.width, f.height, AVPixelFormat(f.format), f.width, f.height, AV_PIX_FMT_BGRA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data())};
    int stride[4] = {f.width * 4};
    sws_scale(sws, f.data, f.linesize, 0, f.height, dst, stride);
    sws_freeContext(sws);
    return out;
}

int Centre(int i, int from, int to) { return int((int64_t(i) * 2 + 1) * from / (int64_t(to) * 2)); }

struct Case {
    int w, h, ow, oh;
    AVPixelFormat format;
};

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, EveryPixelIsTheReferenceColourOfItsNearestSourcePixel) {
    const Case c = GetParam();
    Frame f = NoisePicture(c.w, c.h, c.format, unsigned(c.w * 31 + c.ow));
    ASSERT_TRUE(f);
    const std::vector<uint32_t> ref = Reference(*f);
    const int stride = c.ow * 4 + 20;  // rows further apart than their width
    std::vector<uint8_t> out(size_t(stride) * size_t(c.oh), 0);
    PictureScaler scaler;
    ASSERT_TRUE(scaler.convert(*f, out.data(), stride, c.ow, c.oh));
    int worst = 0, opaque = 0;
    for (int y = 0; y < c.oh; ++y)
        for (int x = 0; x < c.ow; ++x) {
            const uint32_t got = *reinterpret_cast<const uint32_t*>(&out[size_t(y) * stride + size_t(x) * 4]);
            const uint32_t want = ref[size_t(Centre(y, c.h, c.oh)) * size_t(c.w) + size_t(Centre(x, c.w, c.ow))];
            for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)));
            opaque += (got >> 24) == 0xff;
        }
    // Two conversions of one colour differ only in rounding; a neighbour's colour in the noise
    // differs by tens.
    EXPECT_LE(worst, 4);
    EXPECT_EQ(opaque, c.ow * c.oh);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Conversion,
    ::testing::Values(Case{1920, 1080, 1495, 822, AV_PIX_FMT_YUV420P},  // a window's odd size
                      Case{1280, 720, 1495, 822, AV_PIX_FMT_YUV420P},   // enlarged
                      Case{1280, 720, 1280, 720, AV_PIX_FMT_YUV420P},   // its own size
                      Case{1920, 1080, 960, 540, AV_PIX_FMT_YUV420P},   // half
                      Case{1280, 720, 320, 180, AV_PIX_FMT_YUV420P},    // a quarter: too far apart for a block
                      Case{642, 362, 333, 211, AV_PIX_FMT_YUV420P},     // odd output
                      Case{1280, 720, 1001, 567, AV_PIX_FMT_YUVJ420P}), // full range
    [](const auto& info) {
        const Case& c = info.param;
        return std::to_string(c.w) + "x" + std::to_string(c.h) + "_to_" + std::to_string(c.ow) + "x" +
               std::to_string(c.oh) + (c.format == AV_PIX_FMT_YUVJ420P ? "_full_range" : "");
    });

// The colours themselves, against the BT.601 formula: limited range (Y 16-235, U and V 16-240)
// and full range, each close and on average not shifted (libswscale's default rounding, the
// reference above, comes out about one level dark).
TEST(PictureScaler, ColoursFollowTheBt601Formula) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
        const bool full = format == AV_PIX_FMT_YUVJ420P;
        // One row of pixel pairs, each pair its own (Y, U, V) from a grid over the whole range.
        std::vector<std::array<int, 3>> colours;
        for (int y = full ? 0 : 16; y <= (full ? 255 : 235); y += 9)
            for (int u = full ? 0 : 16; u <= (full ? 255 : 240); u += 28)
                for (int v = full ? 0 : 16; v <= (full ? 255 : 240); v += 28) colours.push_back({y, u, v});
        Frame f(av_frame_alloc());
        f->width = int(colours.size()) * 2;
        f->height = 2;
        f->format = format;
        ASSERT_GE(av_frame_get_buffer(f.get(), 32), 0);
        for (size_t i = 0; i < colours.size(); ++i) {
            for (int row = 0; row < 2; ++row)
                for (int half = 0; half < 2; ++half) f->data[0][row * f->linesize[0] + int(i) * 2 + half] = uint8_t(colours[i][0]);
            f->data[1][i] = uint8_t(colours[i][1]);
            f->data[2][i] = uint8_t(colours[i][2]);
        }
        std::vector<uint32_t> out(size_t(f->width) * 2);
        PictureScaler scaler;
        ASSERT_TRUE(scaler.convert(*f, reinterpret_cast<uint8_t*>(out.data()), f->width * 4, f->width, 2));
        double worst = 0, bias = 0;
        for (size_t i = 0; i < colours.size(); ++i) {
            const double luma = full ? colours[i][0] : (colours[i][0] - 16) * 255.0 / 219;
            const double cb = (colours[i][1] - 128) * (full ? 1.0 : 255.0 / 224);
            const double cr = (colours[i][2] - 128) * (full ? 1.0 : 255.0 / 224);
            const double rgb[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb};
            for (int k = 0; k < 3; ++k) {
                const double want = std::clamp(rgb[k], 0.0, 255.0);
                const int got = int((out[i * 2 + size_t(f->width)] >> (16 - 8 * k)) & 255);
                worst = std::max(worst, std::abs(got - want));
                bias += got - want;
            }
        }
        bias /= double(colours.size() * 3);
        // libyuv's colour coefficients are 6-bit fixed point: a strong colour may be 2-3 off.
        EXPECT_LE(worst, 3.0) << (full ? "full" : "limited") << " range";
        EXPECT_LE(std::abs(bias), 0.25) << (full ? "full" : "limited") << " range: the picture is shifted";
    }
}

TEST(PictureScaler, TheSimdSamplingEqualsThePlainLoop) {
    std::mt19937 rng(7);
    for (auto [from, to] : {std::pair{1920, 1495}, std::pair{1280, 1495}, std::pair{1280, 1920}, std::pair{1920, 960},
                            std::pair{1280, 1001}, std::pair{641, 639}, std::pair{100, 7}}) {
        PictureScaler scaler;
        scaler.planColumns(from, to);
        std::vector<uint32_t> source(size_t(from) + 8);
        for (auto& v : source) v = rng();
        std::vector<uint32_t> simd(static_cast<size_t>(to)), plain(static_cast<size_t>(to));
        scaler.sampleRow(source.data(), simd.data(), true);
        scaler.sampleRow(source.data(), plain.data(), false);
        EXPECT_EQ(simd, plain) << from << " -> " << to;
        EXPECT_EQ(plain[size_t(to) - 1], source[size_t(Centre(to - 1, from, to))]);
    }
}

TEST(PictureScaler, APictureAfterTheFirstAllocatesNothing) {
    Frame f = NoisePicture(1280, 720, AV_PIX_FMT_YUV420P, 3);
    ASSERT_TRUE(f);
    std::vector<uint8_t> out(size_t(1495) * 4 * 822);
    PictureScaler scaler;
    ASSERT_TRUE(scaler.convert(*f, out.data(), 1495 * 4, 1495, 822));
    const long before = testsupport::AllocationCount();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(scaler.convert(*f, out.data(), 1495 * 4, 1495, 822));
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
    // The counter does see allocations: a wider output plans its columns anew.
    out.resize(size_t(1600) * 4 * 822);
    ASSERT_TRUE(scaler.convert(*f, out.data(), 1600 * 4, 1600, 822));
    EXPECT_GT(testsupport::AllocationCount() - before, 0);
}

TEST(PictureScaler, OtherFormatsGoThroughTheGeneralConverter) {
    Frame f(av_frame_alloc());
    f->width = 64;
    f->height = 32;
    f->format = AV_PIX_FMT_NV12;
    ASSERT_GE(av_frame_get_buffer(f.get(), 32), 0);
    std::memset(f->data[0], 235, size_t(f->linesize[0]) * 32);  // white
    std::memset(f->data[1], 128, size_t(f->linesize[1]) * 16);
    std::vector<uint32_t> out(32 * 16);
    PictureScaler scaler;
    ASSERT_TRUE(scaler.convert(*f, reinterpret_cast<uint8_t*>(out.data()), 32 * 4, 32, 16));
    for (uint32_t px : out) ASSERT_GE(px & 0xffffff, 0xf0f0f0u);
}

}  // namespace
