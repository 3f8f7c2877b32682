// camsim's video source without a network: the test picture, the encoded loops, the stream
// walker with its key-frame requests and faults, and the G.711 tone.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "g711.h"
#include "loop.h"
#include "picture.h"
#include "stream.h"
#include "video_decoder.h"

using namespace camsim::video;
namespace media = velmora::media;

namespace {

// The expected serial is kept apart from the input because the picture shows it in upper case and
// cut to 24 characters.
struct PictureCase {
    int width, height;
    std::string serial;
    int channel;
    int64_t timeMs;
    std::string expectSerial;
};

TEST(TestPicture, TextReadsBackFromTheRenderedPicture) {
    const PictureCase cases[] = {
        {640, 360, "NVS-IPCAM-0001", 0, 0, "NVS-IPCAM-0001"},
        {1280, 720, "abc-123", 1, 61234, "ABC-123"},
        {1920, 1080, "X", 0, 3599990, "X"},
        {352, 288, "SERIAL:WITH/MARKS.", 1, 42, "SERIAL:WITH/MARKS."},
        {640, 360, "A-SERIAL-NUMBER-THAT-IS-TOO-LONG", 0, 999, "A-SERIAL-NUMBER-THAT-IS-"},
    };
    for (const auto& c : cases) {
        // One luma byte per pixel and a quarter of that for each chroma plane: 640x360 gives
        // 230400 and twice 57600. The order in this declaration matters, since u and v take their
        // size from y.
        std::vector<uint8_t> y(size_t(c.width) * c.height), u(y.size() / 4), v(y.size() / 4);
        RenderPicture({c.serial, c.channel, c.width, c.height}, c.timeMs, Plane{y.data(), c.width, c.width, c.height},
                      Plane{u.data(), c.width / 2, c.width / 2, c.height / 2},
                      Plane{v.data(), c.width / 2, c.width / 2, c.height / 2});
        // The reader gets pixels through a callback and sees luma only. The rows are packed, so
        // the index is row times width plus column.
        auto text = ReadPictureText(c.width, c.height, [&](int x, int yy) { return int(y[size_t(yy) * c.width + x]); });
        EXPECT_EQ(text.serial, c.expectSerial) << c.width;
        EXPECT_EQ(text.channel, "CH " + std::to_string(c.channel));
        EXPECT_EQ(text.clock, ClockLine(c.timeMs));
    }
}

// Hundredths are cut, not rounded: 1234 ms shows .23 and 5 ms past the hour shows .00. Negative
// times show as zero.
TEST(TestPicture, ClockLineFormatsHoursMinutesSecondsAndHundredths) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00.00"}, {1234, "00:00:01.23"}, {61999, "00:01:01.99"}, {3600000 + 5, "01:00:00.00"}, {-5, "00:00:00.00"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(ClockLine(ms), text) << ms;
}

// A loop holds whole key intervals, so that going from its end to its start lands on a key frame
// in step. 10 fps for 2 s is 20 frames, already a multiple of 5.
struct LoopCase {
    media::VideoCodec codec;
    int fps, seconds, keyInterval;
    size_t expectFrames;
};

TEST(VideoLoop, KeyFramesSitExactlyOnTheIntervalAndTheBitstreamAgrees) {
    const LoopCase cases[] = {
        {media::VideoCodec::H264, 25, 1, 10, 30},  // 25 rounded up to whole key intervals
        {media::VideoCodec::H264, 10, 2, 5, 20},
        {media::VideoCodec::H265, 25, 1, 25, 25},
    };
    for (const auto& c : cases) {
        LoopSpec spec{c.codec, c.fps, c.seconds, c.keyInterval};
        std::string error;
        auto loop = EncodeLoop({"LOOP", 0, 320, 240}, spec, &error);
        ASSERT_TRUE(loop) << error;
        ASSERT_EQ(loop->frames.size(), c.expectFrames);
        for (size_t i = 0; i < loop->frames.size(); ++i) {
            const auto& f = loop->frames[i];
            EXPECT_EQ(f.key, i % size_t(c.keyInterval) == 0) << i;
            // The stored key flag is compared with what the decoder side finds in the encoded
            // bytes, since a wrong flag would make a receiver start on a frame it cannot decode.
            EXPECT_EQ(velmora::player::IsKeyAccessUnit(c.codec, f.data.data(), f.data.size()), f.key) << i;
            // The time comes from the index with one division, so rounding does not add up: at 25
            // fps frame 29 is at 1160 ms.
            EXPECT_EQ(f.timeMs, int64_t(i) * 1000 / c.fps);
        }
        media::VideoInfo info = loop->info();
        EXPECT_EQ(info.codec, c.codec);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
        EXPECT_GT(info.kbps, 0u);
    }
}

TEST(VideoLoop, RefusesSizesTheEncoderCannotTake) {
    for (auto [w, h] : {std::pair{0, 360}, {641, 360}, {640, 7}}) {
        // A new string for each size, so a message left by an earlier refusal cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(EncodeLoop({"BAD", 0, w, h}, LoopSpec{}, &error)) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

TEST(VideoLoop, CacheEncodesEachLoopOnceEvenUnderConcurrentRequests) {
    LoopCache cache;
    LoopSpec spec{media::VideoCodec::H264, 10, 1, 10};
    // Six threads ask for two cameras, three requests each. An asker that finds its loop still
    // being encoded has to share that result instead of starting a second encode.
    std::vector<std::future<std::shared_ptr<const VideoLoop>>> asks;
    for (int i = 0; i < 6; ++i)
        asks.push_back(std::async(std::launch::async, [&, i] {
            return cache.get({i % 2 ? "CAM-ODD" : "CAM-EVEN", 0, 320, 240}, spec);
        }));
    std::set<const VideoLoop*> distinct;
    // The addresses serve only as identities: two distinct ones mean that the three askers of a
    // camera got the same object.
    for (auto& a : asks) distinct.insert(a.get().get());
    EXPECT_EQ(distinct.size(), 2u);
    EXPECT_EQ(cache.encodes(), 2);
    // The channel is part of the cache key, because it is drawn into the picture: a known serial
    // with channel 1 costs a third encode.
    EXPECT_EQ(cache.get({"CAM-ODD", 1, 320, 240}, spec)->picture.channel, 1);
    EXPECT_EQ(cache.encodes(), 3);
}

// 25 frames of 40 ms with key frames at 0, 5, 10, 15 and 20. It comes from the shared cache, so
// the stream tests need not encode it again.
std::shared_ptr<const VideoLoop> SmallLoop() {
    return LoopCache::shared().get({"STREAM", 0, 320, 240}, LoopSpec{media::VideoCodec::H264, 25, 1, 5});
}

// Runs a stream for `ms` of stream time in 1 ms steps and returns what it sent.
std::vector<OutFrame> RunStream(StreamSource& s, int64_t from, int64_t ms, std::vector<std::vector<uint8_t>>* copies = nullptr) {
    std::vector<OutFrame> out;
    OutFrame f;
    // The inner loop drains everything due at t before time moves on, as video and audio can fall
    // on the same millisecond. The end is exclusive: a run of 1000 ms from 0 has video at 0, 40
    // and so on to 960, which is 25 frames.
    for (int64_t t = from; t < from + ms; ++t)
        while (s.next(t, f)) {
            // An OutFrame only points at its bytes. Callers that compare contents later pass
            // copies, which are taken before the next call to next().
            out.push_back(f);
            if (copies) copies->emplace_back(f.data, f.data + f.size);
        }
    return out;
}

TEST(StreamSource, StartsOnAKeyFramePacesAtTheFrameRateAndInterleavesTheTone) {
    StreamConfig config;
    config.loop = SmallLoop();
    config.audio = media::AudioCodec::G711MuLaw;
    StreamSource s(config);
    auto header = s.header();
    // The header is checked first, because the reads below go to fixed offsets inside it.
    ASSERT_TRUE(media::IsHeader(header.data(), header.size()));
    EXPECT_TRUE(media::HeaderHasAudio(header.data()));
    EXPECT_EQ(media::ReadAudioPart(header.data() + media::kAudioPartOffset).codec, media::AudioCodec::G711MuLaw);
    EXPECT_EQ(media::ReadVideoPart(header.data() + media::kVideoPartOffset).width, 320);

    auto sent = RunStream(s, 0, 1000);
    int video = 0, audio = 0;
    for (const auto& f : sent) (f.kind == media::kKindVideo ? video : audio)++;
    EXPECT_EQ(video, 25);
    EXPECT_EQ(audio, 50);
    EXPECT_EQ(sent.front().type, media::FrameType::Key);
    for (const auto& f : sent)
        if (f.kind == media::kKindAudio) {
            EXPECT_EQ(f.size, size_t(kAudioFrameBytes));
        }
}

TEST(StreamSource, AKeyFrameRequestMakesTheNextVideoFrameAKeyFrame) {
    StreamConfig config;
    config.loop = SmallLoop();
    StreamSource s(config);
    OutFrame f;
    // Stream time runs on through all rounds and is never set back.
    int64_t t = 0;
    // Keys come every fifth frame, so after 1, 2, 3 or 7 frames the next one would not be a key by
    // itself. After 4 a regular key is due anyway, and the request must not disturb it.
    for (int requestAfter : {1, 2, 3, 4, 7}) {
        // Time advances on every pass but i only when a frame came out, so the count is in frames
        // and not in milliseconds.
        for (int i = 0; i < requestAfter; ++t)
            if (s.next(t, f)) ++i;
        s.requestKeyFrame();
        while (!s.next(t, f)) ++t;
        EXPECT_EQ(f.type, media::FrameType::Key) << requestAfter;
        EXPECT_TRUE(velmora::player::IsKeyAccessUnit(media::VideoCodec::H264, f.data, f.size));
    }
}

TEST(StreamSource, FaultPlans) {
    auto loop = SmallLoop();
    struct Case {
        const char* name;
        FaultPlan faults;
        int64_t runMs;
        int expectVideo;
    } cases[] = {
        {"none", {}, 2000, 50},
        {"no video", {.noVideo = true}, 2000, 0},
        // 10 frames by 360 ms, silence until 1360 ms, then 16 more up to 1960 ms.
        {"stall 1 s after 10", {.stallAfter = 10, .stallMs = 1000}, 2000, 26},
        {"stall for good after 10", {.stallAfter = 10, .stallMs = 0}, 2000, 10},
    };
    for (const auto& c : cases) {
        StreamConfig config;
        config.loop = loop;
        config.faults = c.faults;
        StreamSource s(config);
        auto sent = RunStream(s, 0, c.runMs);
        EXPECT_EQ(int(sent.size()), c.expectVideo) << c.name;
        // Due times must keep rising across a stall too: the frames missed during the silence are
        // not sent afterwards in a burst.
        for (size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i].dueMs, sent[i - 1].dueMs) << c.name;
    }

    // Damaged frames differ from the loop's frame only where the fault says.
    StreamConfig config;
    config.loop = loop;
    config.faults.corruptEvery = 3;
    config.faults.truncateEvery = 4;
    StreamSource s(config);
    std::vector<std::vector<uint8_t>> copies;
    auto sent = RunStream(s, 0, 1000, &copies);
    for (size_t i = 0; i < sent.size(); ++i) {
        // The loop is walked in order here, as no key frame is requested, so the position in the
        // output gives the source frame.
        const auto& orig = loop->frames[i % loop->frames.size()].data;
        unsigned n = sent[i].sequence;
        // Corruption is tested first because it wins when both faults are due: frame 12 keeps its
        // full length and is not halved.
        if (n % 3 == 0) {
            EXPECT_EQ(copies[i].size(), orig.size());
            EXPECT_NE(copies[i], orig) << n;
            // The first five bytes stay intact, room for a four-byte start code and the NAL
            // header, so the damage is in the payload.
            EXPECT_TRUE(std::equal(orig.begin(), orig.begin() + 5, copies[i].begin())) << n;
        } else if (n % 4 == 0) {
            EXPECT_EQ(copies[i].size(), orig.size() / 2) << n;
        } else {
            EXPECT_EQ(copies[i], orig) << n;
        }
    }
}

TEST(G711, ToneDecodesBackToTheSineWithinTheCodecsError) {
    for (auto [codec, id] : {std::pair{media::AudioCodec::G711ALaw, AV_CODEC_ID_PCM_ALAW},
                             std::pair{media::AudioCodec::G711MuLaw, AV_CODEC_ID_PCM_MULAW}}) {
        auto tone = ToneSecond(codec, 1000, 8000);
        ASSERT_EQ(tone.size(), 8000u);
        const AVCodec* dec = avcodec_find_decoder(id);
        AVCodecContext* ctx = avcodec_alloc_context3(dec);
        ctx->sample_rate = 8000;
        // Raw G.711 has no header, so rate and channel count must be set before the decoder is
        // opened.
        av_channel_layout_default(&ctx->ch_layout, 1);
        ASSERT_EQ(avcodec_open2(ctx, dec, nullptr), 0);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        av_new_packet(pkt, int(tone.size()));
        std::copy(tone.begin(), tone.end(), pkt->data);
        ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
        ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0);
        ASSERT_EQ(frame->nb_samples, 8000);
        // Both G.711 decoders of libavcodec give signed 16-bit samples in one plane.
        const auto* pcm = reinterpret_cast<const int16_t*>(frame->data[0]);
        // At 1000 Hz and 8000 samples a second a cycle takes eight samples, so sample 2 is the
        // peak of 8000. The coding step there is 256, which makes an error of about 128, well
        // inside the limit of 320.
        double worst = 0;
        for (int i = 0; i < 8000; ++i)
            worst = std::max(worst, std::abs(pcm[i] - 8000 * std::sin(2 * M_PI * 1000 * i / 8000.0)));
        EXPECT_LT(worst, 8000 * 0.04) << int(codec);  // G.711 keeps about 5 significant bits
        EXPECT_GT(*std::max_element(pcm, pcm + 8000), 7000);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    // Encoder end points.
    EXPECT_EQ(EncodeMuLaw(0), 0xFF);
    // A-law inverts every second bit: positive zero is 0x80, and 0x80 ^ 0x55 is 0xD5.
    EXPECT_EQ(EncodeALaw(0), 0xD5);
    EXPECT_EQ(EncodeMuLaw(32767), 0x80);
    // -32768 has no positive counterpart in 16 bits, so the encoder must widen or clip before it
    // takes the magnitude. Mu-law sends all bits inverted, hence 0x00 for the largest negative
    // value.
    EXPECT_EQ(EncodeMuLaw(-32768), 0x00);
    EXPECT_EQ(EncodeALaw(32767), 0xAA);
    EXPECT_EQ(EncodeALaw(-32768), 0x2A);
}

}  // namespace
