// The decoder library end to end without a network: pre-encoded camsim loops go through
// KV_PLAYER_DecodeFrame and the sink reads the picture's own text back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "stream.h"
#include "video_test_util.h"

using namespace videotest;
using camsim::video::ClockLine;
using velmora::media::VideoCodec;

namespace {

// Every test gets a freshly initialised library. Players a test leaves undeleted are ended by the
// ReleaseAll in TearDown, which makes their handles invalid, so no player carries over into the
// next test.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { KV_PLAYER_Init(); }
    void TearDown() override { KV_PLAYER_ReleaseAll(); }
};

// The pictures show the serial in capitals, so "ab12cd34ef56" has to be compared as
// "AB12CD34EF56". The cast to unsigned char is needed because std::toupper is undefined for
// negative char values.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One row of the decode table. The name becomes part of the test's name, so it must be unique
// within the suite and hold just letters, digits and underscores.
struct DecodeCase {
    const char* name;
    VideoCodec codec;
    int width, height;
    int setupMode;        // 0 software, 2 hardware (falls back to software without a device)
    int switchModeAt;     // frame index at which SetDecodeMode flips, -1 never
    const char* serial;
    int channel;
};

class DecodeLoop : public PlayerTest, public ::testing::WithParamInterface<DecodeCase> {};

// Feeds a whole loop as fast as the decoder takes it, then judges what the sink collected.
// Decoding and sink run independently and pictures in between may be dropped, so the checks don't
// expect a picture per frame, just that those seen are correct, in order, and end with the last.
TEST_P(DecodeLoop, EveryPictureShowsItsCameraAndTheLastOneReachesTheSink) {
    const DecodeCase& c = GetParam();
    auto loop = Loop(c.serial, c.channel, c.width, c.height, c.codec);
    ASSERT_TRUE(loop);
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_GE(player, 1);
    ASSERT_EQ(SetupVideo(player, *loop, c.setupMode), 0);
    const auto& frames = loop->frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (int(i) == c.switchModeAt) {
            // SetDecodeMode knows just 0 and 1, while setup also takes 2, so the opposite mode is
            // computed: setup 0 gives 1 - 0 = 1, setup 2 gives 1 - 1 = 0.
            ASSERT_EQ(KV_PLAYER_SetDecodeMode(player, 1 - c.setupMode / 2), 0);
        }
        // Timestamps go in as microseconds, timeMs * 1000, and must come out of the sink
        // unchanged. The frame right after a mode switch has to return 0 like the others, so
        // switching may not force a wait for the next key frame.
        ASSERT_EQ(Decode(player, frames[i], uint64_t(frames[i].timeMs) * 1000), 0) << "frame " << i;
    }
    // Sequence numbers start at 1, so the last picture of the loop carries the frame count itself
    // and belongs to frames[last - 1].
    const unsigned last = unsigned(frames.size());
    ASSERT_TRUE(rec.waitFor([&](const auto& seen) { return !seen.empty() && seen.back().sequence == last; }));
    auto seen = rec.seen();
    unsigned previous = 0;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.player, player);
        // Strictly greater rather than previous + 1: gaps from dropped pictures are fine, a
        // repeated or older picture is not. Starting from 0 also demands that the first sequence
        // is at least 1.
        EXPECT_GT(s.sequence, previous);
        previous = s.sequence;
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.firstPixel >> 24, 0xffu);  // opaque RGB32
        EXPECT_EQ(s.text.serial, Upper(c.serial));
        EXPECT_EQ(s.text.channel, "CH " + std::to_string(c.channel));
        // The sequence numbers the decoded pictures, so it names the frame and its clock.
        EXPECT_EQ(s.text.clock, ClockLine(frames[s.sequence - 1].timeMs));
        EXPECT_EQ(s.timestamp, frames[s.sequence - 1].timeMs * 1000);
    }
}

// Both codecs and both setup modes appear, and the mode is flipped in each direction:
// h264_mode_switch goes from 0 to 1 before frame 5, h264_odd_size from 2 to 0 before frame 12.
INSTANTIATE_TEST_SUITE_P(
    Player, DecodeLoop,
    ::testing::Values(DecodeCase{"h264_360p", VideoCodec::H264, 640, 360, 0, -1, "NVS-IPCAM-0001", 0},
                      DecodeCase{"h264_720p_hw", VideoCodec::H264, 1280, 720, 2, -1, "ab12cd34ef56", 1},
                      DecodeCase{"h265_360p", VideoCodec::H265, 640, 360, 0, -1, "HEVC-77", 0},
                      DecodeCase{"h264_mode_switch", VideoCodec::H264, 640, 360, 0, 5, "SWITCH-5", 0},
                      DecodeCase{"h264_odd_size", VideoCodec::H264, 352, 288, 2, 12, "CIF", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Joins the stream in the middle, at frame 3. Frames 3 to 9 depend on a key frame the player never
// got and are refused; frame 10 is a key frame, and from there on each frame decodes.
TEST_F(PlayerTest, NothingIsShownBeforeTheFirstKeyFrame) {
    auto loop = Loop("WAITKEY", 0, 640, 360);
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    const auto& frames = loop->frames;
    // The index ranges below rest on a key frame at 10. If the loop's key frame spacing changes,
    // the test stops here instead of failing in a confusing way further down.
    ASSERT_TRUE(frames[10].key);
    for (size_t i = 3; i < 10; ++i) EXPECT_EQ(Decode(player, frames[i], i), KV_PLAYER_E_WAIT_KEY) << i;
    for (size_t i = 10; i < 15; ++i) EXPECT_EQ(Decode(player, frames[i], i), 0) << i;
    // Refused frames use up no sequence number: frames 10 to 14 become pictures 1 to 5.
    ASSERT_TRUE(rec.waitFor([](const auto& seen) { return !seen.empty() && seen.back().sequence == 5; }));
    // Each frame was given its index as timestamp, so picture 1 has timestamp 10, picture 2 has
    // 11, and the difference is always 9. The relation is tested rather than a fixed number
    // because the first picture seen need not be picture 1.
    EXPECT_EQ(rec.seen().front().timestamp, rec.seen().front().sequence + 9);
    EXPECT_EQ(rec.seen().back().text.clock, ClockLine(frames[14].timeMs));
}

// Exactly one of the two intervals is non-zero in each case; zero leaves that kind of damage out.
struct FaultCase {
    const char* name;
    int corruptEvery;
    int truncateEvery;
};

class DamagedFrames : public PlayerTest, public ::testing::WithParamInterface<FaultCase> {};

// Plays the loop three times through a source that damages frames at a fixed interval, and follows
// the player's expected state alongside: a corrupt frame starts a wait, delta frames are refused
// during it, and the first key frame that decodes ends it. Each return code is checked against
// that state.
TEST_P(DamagedFrames, AreSkippedAndTheStreamRecoversAtTheNextKeyFrame) {
    auto loop = Loop("DAMAGED-1", 0, 640, 360, VideoCodec::H264, 2, 10);
    camsim::video::StreamConfig config;
    config.loop = loop;
    config.faults.corruptEvery = GetParam().corruptEvery;
    config.faults.truncateEvery = GetParam().truncateEvery;
    camsim::video::StreamSource source(config);
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_EQ(SetupVideo(player, *loop), 0);

    // Picks the interval that is set. It is the divisor in the loop below, so a case with both at
    // zero would divide by zero.
    const int damageEvery = GetParam().corruptEvery ? GetParam().corruptEvery : GetParam().truncateEvery;
    // An episode is a stretch of waiting that begins with a refused frame; several corrupt frames
    // within one wait count once in episodes but each time in corrupt.
    int corrupt = 0, decoded = 0, episodes = 0, recoveries = 0;
    bool waiting = false;
    camsim::video::OutFrame out;
    // The clock is simulated: each pass moves it 40 ms on without sleeping, so the test runs as
    // fast as the decoder. A pass in which the source has nothing due is skipped.
    for (int64_t now = 0; source.videoSent() < 3 * loop->frames.size(); now += 40) {
        if (!source.next(now, out)) continue;
        bool key = out.type == velmora::media::FrameType::Key;
        // videoSent is read after next, so it already includes the current frame. With an interval
        // of 7 the 7th, 14th, 21st frames and so on count as damaged.
        bool damaged = source.videoSent() % unsigned(damageEvery) == 0;
        std::vector<uint8_t> info(velmora::media::kFrameInfoSize);
        velmora::media::FrameInfo fi{out.type, out.sequence, uint64_t(out.sequence), 0};
        velmora::media::WriteFrameInfo(info.data(), fi);
        int rc = KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, out.data, int(out.size), info.data(), 16);
        if (rc == KV_PLAYER_E_CORRUPT) {
            // The implication goes one way: a refused frame must be a damaged one, but a damaged
            // frame need not be refused, since the decoder may not notice the damage.
            EXPECT_TRUE(damaged) << "an intact frame was refused, frame " << out.sequence;
            ++corrupt;
            if (!waiting) ++episodes;  // a damaged key frame while waiting extends the wait
            waiting = true;
        } else if (waiting && !key) {
            // During the wait even an intact delta frame is refused, because the picture it builds
            // on is missing.
            EXPECT_EQ(rc, KV_PLAYER_E_WAIT_KEY) << "frame " << out.sequence;
        } else {
            // A damaged frame that gets here may return anything but the corrupt code, so the
            // result is asserted for intact frames alone.
            if (!damaged) {
                EXPECT_EQ(rc, 0) << "frame " << out.sequence;
            }
            // A delta frame can't end the wait; it takes a key frame that was really decoded, so a
            // key frame refused as corrupt prolongs it.
            if (rc == 0 && key && waiting) {
                waiting = false;
                ++recoveries;
            }
            if (rc == 0) ++decoded;
        }
    }
    // Guards against a run in which the source damaged nothing the decoder notices, which would
    // let the checks above pass without testing anything.
    EXPECT_GT(corrupt, 0);
    // A new episode can't begin before the previous one has ended, so recoveries equals episodes
    // or is one short of it.
    EXPECT_GE(recoveries, episodes - 1);  // only the last one may still be waiting
    EXPECT_GT(decoded, 0);
    // Every picture that reached the sink is a whole picture of this camera, colours included
    // (a damaged unit once wrote into the picture before it while that one was converted).
    ASSERT_TRUE(rec.waitFor([&](const auto& seen) { return seen.size() > 0; }));
    for (const Seen& s : rec.seen()) {
        EXPECT_EQ(s.text.serial, "DAMAGED-1") << "picture " << s.sequence;
        EXPECT_EQ(s.text.channel, "CH 0") << "picture " << s.sequence;
        // Blue, green and red of the sampled pixel must each be nearly black, at most 24 of 255.
        // Alpha, at shift 24, is left out because it is high in an opaque picture.
        for (int shift : {0, 8, 16})
            EXPECT_LE(int((s.boxPixel >> shift) & 255), 24) << "picture " << s.sequence << std::hex << " box " << s.boxPixel;
    }
}

INSTANTIATE_TEST_SUITE_P(Player, DamagedFrames,
                         ::testing::Values(FaultCase{"corrupted", 7, 0}, FaultCase{"truncated", 0, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks the sink inside its first call and lets a second thread decode the whole loop meanwhile.
// Decoding must finish although no picture is taken; once the sink is released it must go on to
// the newest picture rather than work through a backlog.
TEST_F(PlayerTest, ASlowSinkNeverHoldsUpDecodingAndGetsTheNewestPicture) {
    auto loop = Loop("SLOWSINK", 0, 640, 360, VideoCodec::H264, 2, 10);
    Recorder rec;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    // Set before the player is created, so no sink call can run while the gate is being assigned.
    rec.gate_ = [&] {
        // exchange hands out true just once, so the first call waits and later ones pass straight
        // through.
        if (first.exchange(false)) released.wait();  // the painter hangs on its first picture
    };
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    // Runs on its own thread so that this one can give up after a time limit. Decoding here
    // directly would hang the test for good if DecodeFrame did wait for the sink, as the release
    // comes further down.
    auto feeder = std::async(std::launch::async, [&] {
        int failures = 0;
        for (size_t i = 0; i < loop->frames.size(); ++i) failures += Decode(player, loop->frames[i], i) != 0;
        return failures;
    });
    bool finished = feeder.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Must come before the assertion on finished: a failing ASSERT returns from the test, and the
    // destructor of a std::async future waits for its thread, which could then be stuck behind a
    // sink nobody releases.
    release.set_value();
    ASSERT_TRUE(finished) << "DecodeFrame waited for the sink";
    EXPECT_EQ(feeder.get(), 0);
    const unsigned last = unsigned(loop->frames.size());
    ASSERT_TRUE(rec.waitFor([&](const auto& seen) { return !seen.empty() && seen.back().sequence == last; }));
    // The hung picture, then straight to the newest: the ones in between were dropped.
    EXPECT_LE(rec.count(), 3u);
    EXPECT_EQ(rec.seen().back().text.clock, ClockLine(loop->frames.back().timeMs));
}

// On demand, nothing is converted until a picture is wanted, each want lets exactly one
// picture through (the newest), and the picture handed over stays intact while the next one is
// converted.
TEST_F(PlayerTest, OnDemandConvertsOnlyTheWantedPictures) {
    auto loop = Loop("ONDEMAND", 0, 640, 360, VideoCodec::H264, 1, 10);
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    // Set before the decoder is set up and fed, so that even the first picture is held back until
    // wanted.
    ASSERT_EQ(KV_PLAYER_SetOnDemand(player, 1), 0);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    const size_t half = loop->frames.size() / 2;
    for (size_t i = 0; i < half; ++i) ASSERT_EQ(Decode(player, loop->frames[i], i), 0);
    KV_PLAYER_COUNTS counts{};
    ASSERT_EQ(KV_PLAYER_GetCounts(player, &counts), 0);
    // offered counts decoded pictures whether or not they are shown, so it reaches half while the
    // other two counters stay at zero.
    EXPECT_EQ(counts.offered, half);
    EXPECT_EQ(counts.converted, 0u);
    EXPECT_EQ(counts.delivered, 0u);

    ASSERT_EQ(KV_PLAYER_WantPicture(player), 0);
    ASSERT_TRUE(rec.waitFor([](const auto& seen) { return !seen.empty(); }));
    // The want is met from what is already decoded, and by the latest of it: after half frames the
    // picture has sequence half, which is frames[half - 1].
    EXPECT_EQ(rec.seen().back().sequence, unsigned(half));
    EXPECT_EQ(rec.seen().back().text.clock, ClockLine(loop->frames[half - 1].timeMs));

    // A want with the next pictures still to come is answered by the first that arrives.
    ASSERT_EQ(KV_PLAYER_WantPicture(player), 0);
    // Just the first of these pictures finds an open want; the ones after it are decoded and
    // counted as offered but not converted, which is why the totals below stop at 2.
    for (size_t i = half; i < loop->frames.size(); ++i) ASSERT_EQ(Decode(player, loop->frames[i], i), 0);
    ASSERT_TRUE(rec.waitFor([](const auto& seen) { return seen.size() == 2; }));
    ASSERT_EQ(KV_PLAYER_GetCounts(player, &counts), 0);
    EXPECT_EQ(counts.offered, loop->frames.size());
    EXPECT_EQ(counts.converted, 2u);
    EXPECT_EQ(counts.delivered, 2u);
    // Checked again after the whole remainder has been decoded, so a surplus picture delivered
    // after the wait would show.
    EXPECT_EQ(rec.count(), 2u);
    EXPECT_EQ(KV_PLAYER_WantPicture(999), KV_PLAYER_E_HANDLE);
    EXPECT_EQ(KV_PLAYER_GetCounts(player, nullptr), KV_PLAYER_E_ARGUMENT);
}

// Keeps the raw pointer of each delivered picture together with a checksum taken at delivery, and
// computes the checksum again after the next picture has arrived. It differs if the player
// converted the next picture into the same memory.
TEST_F(PlayerTest, OnDemandTheLastPictureStaysIntactWhileTheNextIsConverted) {
    auto loop = Loop("TWOBUFS", 0, 640, 360, VideoCodec::H264, 1, 10);
    // Data points into the player's own buffer and is deliberately not a copy, as a copy could not
    // reveal a later overwrite.
    struct Picture {
        const unsigned char* data;
        size_t bytes;
        uint64_t sum;
    };
    struct Keep {
        std::mutex mutex;
        std::vector<Picture> pictures;
        // The result depends on the order of the bytes, so moved pixels show as well: 1, 2 gives 1
        // * 31 + 2 = 33, while 2, 1 gives 63. Overflow simply wraps, as the type is unsigned.
        static uint64_t Sum(const unsigned char* data, size_t bytes) {
            uint64_t s = 0;
            for (size_t i = 0; i < bytes; ++i) s = s * 31 + data[i];
            return s;
        }
        static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
            auto* k = static_cast<Keep*>(user);
            // Stride times height, so any padding at the end of the rows is part of the checksum.
            const size_t bytes = size_t(im->stride) * size_t(im->height);
            std::lock_guard lock(k->mutex);
            // The checksum is finished before the entry is visible to count, so the test never
            // meets a half-filled record.
            k->pictures.push_back({im->data, bytes, Sum(im->data, bytes)});
        }
    } keep;
    int player = KV_PLAYER_CreatePlayer(&Keep::Sink, &keep);
    ASSERT_EQ(KV_PLAYER_SetOnDemand(player, 1), 0);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    auto count = [&] {
        std::lock_guard lock(keep.mutex);
        return keep.pictures.size();
    };
    int differing = 0;
    for (size_t i = 0; i < loop->frames.size(); ++i) {
        ASSERT_EQ(Decode(player, loop->frames[i], i), 0);
        // Taken before the want, because the picture may arrive before WantPicture has even
        // returned.
        const size_t before = count();
        ASSERT_EQ(KV_PLAYER_WantPicture(player), 0);
        // Bounded: at most 10 s for one picture.
        for (int wait = 0; wait < 10000 && count() == before; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Exactly one more: neither a missing picture nor a second one for the same want is
        // accepted.
        ASSERT_EQ(count(), before + 1);
        // Held until the end of this pass, also when continue leaves it early, and released before
        // the next call of count, which takes the same mutex and would otherwise deadlock.
        std::lock_guard lock(keep.mutex);
        if (keep.pictures.size() < 2) continue;
        const Picture& previous = keep.pictures[keep.pictures.size() - 2];
        const Picture& newest = keep.pictures.back();
        // Two pictures in a row must lie in different buffers. Just the last two are compared; an
        // older picture's memory may have been reused by then.
        EXPECT_NE(previous.data, newest.data);
        EXPECT_EQ(Keep::Sum(previous.data, previous.bytes), previous.sum) << "picture " << i;
        differing += previous.sum != newest.sum;
    }
    // The pictures do change (the clock line moves), so an overwritten buffer would show.
    EXPECT_GT(differing, 0);
}

// In paint the sink is only told of a picture (no data), once per want, and the caller converts
// the newest picture into its own buffer as often as it likes.
struct Announcements {
    // Guards told, since the sink can be called from whichever thread decodes or asks for a
    // picture.
    std::mutex mutex;
    std::vector<KV_PLAYER_IMAGE> told;
    static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
        auto* a = static_cast<Announcements*>(user);
        std::lock_guard lock(a->mutex);
        // Copies the description alone, which is enough here: in this mode the data pointer is
        // null and there are no pixels to keep.
        a->told.push_back(*im);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return told.size();
    }
};

TEST_F(PlayerTest, InPaintAnnouncesWhatIsAskedForAndConvertsTheNewestIntoTheCallersBuffer) {
    auto loop = Loop("INPAINT", 0, 640, 360, VideoCodec::H264, 1, 10);
    Announcements told;
    int player = KV_PLAYER_CreatePlayer(&Announcements::Sink, &told);
    ASSERT_EQ(KV_PLAYER_SetOnDemand(player, KV_PLAYER_IN_PAINT), 0);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    // Rows are 2560 bytes of pixels followed by 32 spare bytes, 2592 in all. The spare bytes keep
    // the fill value 0x5a, by which the test later sees whether a conversion ran past the row.
    const int w = 640, h = 360, stride = w * 4 + 32;
    std::vector<unsigned char> buffer(size_t(stride) * h, 0x5a);
    KV_PLAYER_IMAGE about{};
    // Asked before anything was decoded, the call reports that there is no picture rather than
    // handing out an empty one.
    EXPECT_EQ(KV_PLAYER_ConvertNewest(player, buffer.data(), stride, w, h, &about), KV_PLAYER_E_NO_PICTURE);

    const size_t half = loop->frames.size() / 2;
    for (size_t i = 0; i < half; ++i) ASSERT_EQ(Decode(player, loop->frames[i], uint64_t(loop->frames[i].timeMs) * 1000), 0);
    EXPECT_EQ(told.count(), 0u);  // nothing asked for yet
    ASSERT_EQ(KV_PLAYER_WantPicture(player), 0);
    // No waiting is needed: the announcement happens within WantPicture, so it is already recorded
    // when the call returns. The same holds for Decode further down.
    ASSERT_EQ(told.count(), 1u);  // the picture waiting answers at once
    EXPECT_EQ(told.told[0].data, nullptr);
    EXPECT_EQ(told.told[0].sequence, unsigned(half));
    // With no newer picture to tell of, this want stays open until the next decode.
    ASSERT_EQ(KV_PLAYER_WantPicture(player), 0);
    EXPECT_EQ(told.count(), 1u);  // the same picture is not announced twice

    Recorder rec;
    // Converting does not use the picture up: the second round must return the same sequence and
    // the same content.
    for (int twice = 0; twice < 2; ++twice) {
        ASSERT_EQ(KV_PLAYER_ConvertNewest(player, buffer.data(), stride, w, h, &about), 0);
        EXPECT_EQ(about.data, buffer.data());
        EXPECT_EQ(about.width, w);
        EXPECT_EQ(about.sequence, unsigned(half));
        // The recorder is not this player's sink here; it is called by hand to read the text out
        // of the caller's buffer.
        rec.take(player, &about);
    }
    for (const Seen& s : rec.seen()) {
        EXPECT_EQ(s.text.serial, "INPAINT");
        EXPECT_EQ(s.text.clock, ClockLine(loop->frames[half - 1].timeMs));
    }
    // Nothing is written past each row's width.
    for (int y = 0; y < h; ++y)
        for (int x = w * 4; x < stride; ++x) ASSERT_EQ(buffer[size_t(y) * stride + x], 0x5a) << y << "," << x;

    // The want still open is answered by the next decode, on its thread.
    ASSERT_EQ(Decode(player, loop->frames[half], 0), 0);
    ASSERT_EQ(told.count(), 2u);
    EXPECT_EQ(told.told[1].sequence, unsigned(half + 1));
    KV_PLAYER_COUNTS counts{};
    ASSERT_EQ(KV_PLAYER_GetCounts(player, &counts), 0);
    // The two counters reach 2 by different ways: converted counts both conversions of the same
    // picture, delivered the two announcements.
    EXPECT_EQ(counts.converted, 2u);
    EXPECT_EQ(counts.delivered, 2u);

    EXPECT_EQ(KV_PLAYER_ConvertNewest(player, nullptr, stride, w, h, &about), KV_PLAYER_E_ARGUMENT);
    // One byte less than a row of pixels needs, 2559 instead of 2560, is the largest stride that
    // must be refused.
    EXPECT_EQ(KV_PLAYER_ConvertNewest(player, buffer.data(), w * 4 - 1, w, h, &about), KV_PLAYER_E_ARGUMENT);
    EXPECT_EQ(KV_PLAYER_ConvertNewest(999, buffer.data(), stride, w, h, &about), KV_PLAYER_E_HANDLE);
    EXPECT_EQ(KV_PLAYER_SetOnDemand(player, 3), KV_PLAYER_E_ARGUMENT);
    // Closing the decoder drops the newest picture but keeps the player, so the answer that
    // follows is "no picture" and not a bad handle.
    ASSERT_EQ(KV_PLAYER_CloseDecoder(player, KV_PLAYER_VIDEO), 0);
    EXPECT_EQ(KV_PLAYER_ConvertNewest(player, buffer.data(), stride, w, h, &about), KV_PLAYER_E_NO_PICTURE);
}

// A damaged stream decoded on its own thread while the caller converts the newest picture over
// and over: every picture converted is whole (a failed decode may write into the picture before
// it, so no conversion may overlap one, nor take a picture one wrote into).
TEST_F(PlayerTest, InPaintNeverConvertsAPictureADamagedDecodeMayHaveWrittenInto) {
    auto loop = Loop("DAMAGED-2", 0, 640, 360, VideoCodec::H264, 2, 10);
    camsim::video::StreamConfig config;
    config.loop = loop;
    config.faults.truncateEvery = 6;
    camsim::video::StreamSource source(config);
    Announcements told;
    int player = KV_PLAYER_CreatePlayer(&Announcements::Sink, &told);
    ASSERT_EQ(KV_PLAYER_SetOnDemand(player, KV_PLAYER_IN_PAINT), 0);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    // Tells the converting loop below that the last frame has been decoded.
    std::atomic<bool> done{false};
    auto feeder = std::async(std::launch::async, [&] {
        int corrupt = 0;
        camsim::video::OutFrame out;
        for (int64_t now = 0; source.videoSent() < 3 * loop->frames.size(); now += 40) {
            if (!source.next(now, out)) continue;
            std::vector<uint8_t> info(velmora::media::kFrameInfoSize);
            velmora::media::FrameInfo fi{out.type, out.sequence, uint64_t(out.sequence), 0};
            velmora::media::WriteFrameInfo(info.data(), fi);
            // Adds 1 for each frame refused as corrupt, as the comparison is evaluated before the
            // addition.
            corrupt += KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, out.data, int(out.size), info.data(), 16) ==
                       KV_PLAYER_E_CORRUPT;
            // Paced like a live stream, though faster, so that conversions fall between decodes.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
        return corrupt;
    });
    const int w = 640, h = 360;
    // One buffer serves all conversions. Conversion and take run in turn on this thread, so each
    // picture is handed to the recorder before the next try overwrites it.
    std::vector<unsigned char> buffer(size_t(w) * 4 * h);
    Recorder rec;
    // Bounded: at most 200,000 tries (the feeder's 3 loops take a few seconds).
    for (int i = 0; i < 200000 && !done; ++i) {
        KV_PLAYER_IMAGE about{};
        // A non-zero result is not a failure here: before the first picture, or after damage,
        // there may be nothing to convert, and the loop just tries again.
        if (KV_PLAYER_ConvertNewest(player, buffer.data(), w * 4, w, h, &about) == 0) rec.take(player, &about);
    }
    // Joins the feeder and shows that damage did occur during the run; the next line makes sure
    // there are pictures for the checks that follow.
    EXPECT_GT(feeder.get(), 0);
    ASSERT_GT(rec.count(), 0u);
    for (const Seen& s : rec.seen()) {
        EXPECT_EQ(s.text.serial, "DAMAGED-2") << "picture " << s.sequence;
        for (int shift : {0, 8, 16})
            EXPECT_LE(int((s.boxPixel >> shift) & 255), 24) << "picture " << s.sequence << std::hex << " box " << s.boxPixel;
    }
}

// Each stream carries its own serial and channel in the picture, so a picture or decoder state
// that crossed over to the other player would be readable in the wrong recorder.
TEST_F(PlayerTest, TwoPlayersDecodeTwoStreamsAtOnceIntoTheirOwnSinks) {
    auto loopA = Loop("CAM-A", 0, 640, 360, VideoCodec::H264, 2, 10);
    auto loopB = Loop("CAM-B", 1, 640, 360, VideoCodec::H264, 2, 10);
    Recorder recA, recB;
    int a = KV_PLAYER_CreatePlayer(&Recorder::Sink, &recA);
    int b = KV_PLAYER_CreatePlayer(&Recorder::Sink, &recB);
    ASSERT_NE(a, b);
    ASSERT_EQ(SetupVideo(a, *loopA), 0);
    ASSERT_EQ(SetupVideo(b, *loopB), 0);
    // Takes a plain pointer; loopA and loopB own the loops and outlive both threads, which are
    // joined by the get calls.
    auto feed = [](int player, const camsim::video::VideoLoop* loop) {
        int failures = 0;
        for (size_t i = 0; i < loop->frames.size(); ++i) failures += Decode(player, loop->frames[i], i) != 0;
        return failures;
    };
    auto fa = std::async(std::launch::async, feed, a, loopA.get());
    auto fb = std::async(std::launch::async, feed, b, loopB.get());
    EXPECT_EQ(fa.get(), 0);
    EXPECT_EQ(fb.get(), 0);
    // One target serves both recorders because the two loops are made with the same size, codec
    // and length settings.
    const unsigned last = unsigned(loopA->frames.size());
    auto done = [&](const auto& seen) { return !seen.empty() && seen.back().sequence == last; };
    ASSERT_TRUE(recA.waitFor(done));
    ASSERT_TRUE(recB.waitFor(done));
    for (const Seen& s : recA.seen()) EXPECT_EQ(s.text.serial + "/" + s.text.channel, "CAM-A/CH 0");
    for (const Seen& s : recB.seen()) EXPECT_EQ(s.text.serial + "/" + s.text.channel, "CAM-B/CH 1");
}

enum class Stop { CloseDecoder, DeletePlayer, ReleaseAll };
struct StopCase {
    const char* name;
    Stop how;
    int expectAfter;  // what DecodeFrame returns afterwards
};

class StopMidStream : public PlayerTest, public ::testing::WithParamInterface<StopCase> {};

// A second thread keeps decoding while this one stops the player in the middle of it. Afterwards
// two things must hold: the sink gets nothing more, and each later DecodeFrame reports the state
// that the kind of stop leaves behind.
TEST_P(StopMidStream, NoPictureReachesTheSinkAfterTheCallReturns) {
    auto loop = Loop("STOPPER", 0, 640, 360, VideoCodec::H264, 2, 10);
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_EQ(SetupVideo(player, *loop), 0);
    std::atomic<bool> stopped{false};
    std::atomic<int> afterStop{0}, unexpected{0};
    auto feeder = std::async(std::launch::async, [&] {
        // Keeps streaming until 30 calls after the stop; bounded in time.
        int extra = 0;
        // Also limits how long the test can hang if an assertion leaves it early, since the
        // future's destructor waits for this thread.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The loop is played round and round through the remainder, while n goes on growing and
        // serves as the timestamp.
        for (size_t n = 0; extra < 30 && std::chrono::steady_clock::now() < deadline; ++n) {
            // Read before the call. A decode that was already under way when the player was
            // stopped may return either code, so only calls begun after the stop are judged.
            bool wasStopped = stopped.load();
            int rc = Decode(player, loop->frames[n % loop->frames.size()], n);
            if (wasStopped) {
                ++extra;
                if (rc == GetParam().expectAfter) ++afterStop;
                else ++unexpected;
            }
        }
    });
    // Waits for several pictures so that the stop hits a player that is really decoding and
    // delivering.
    ASSERT_TRUE(rec.waitFor([](const auto& seen) { return seen.size() >= 5; }));
    switch (GetParam().how) {
    case Stop::CloseDecoder: ASSERT_EQ(KV_PLAYER_CloseDecoder(player, KV_PLAYER_VIDEO), 0); break;
    case Stop::DeletePlayer: ASSERT_EQ(KV_PLAYER_DeletePlayer(player), 0); break;
    case Stop::ReleaseAll: ASSERT_EQ(KV_PLAYER_ReleaseAll(), 0); break;
    }
    // Counted directly after the stop call returns. From here on the number may not change;
    // counting later would hide a picture that slipped through in between.
    size_t shown = rec.count();
    stopped = true;
    feeder.get();
    // The feeder leaves after 30 judged calls, so all 30 must have given the expected code. Fewer
    // means that the time limit ended it.
    EXPECT_EQ(afterStop.load(), 30);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(rec.count(), shown);
}

// Closing the decoder leaves the handle valid, so decoding reports a missing setup; the other two
// remove the player and the handle itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Player, StopMidStream,
    ::testing::Values(StopCase{"close_decoder", Stop::CloseDecoder, KV_PLAYER_E_NOT_SETUP},
                      StopCase{"delete_player", Stop::DeletePlayer, KV_PLAYER_E_HANDLE},
                      StopCase{"release_all", Stop::ReleaseAll, KV_PLAYER_E_HANDLE}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound must be accepted even on a machine that can't play it, so that callers need no special
// case. The return codes are checked, not the sound.
TEST_F(PlayerTest, AudioIsDecodedAndDroppedWithoutAnOutputDevice) {
    Recorder rec;
    int player = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    // The unknown codec comes last on purpose: its refusal must leave the decoder set up just
    // before in place, since the frames below still return 0.
    struct Case {
        velmora::media::AudioCodec codec;
        int setup;
    } cases[] = {{velmora::media::AudioCodec::G711ALaw, 0},
                 {velmora::media::AudioCodec::G711MuLaw, 0},
                 {velmora::media::AudioCodec(9), KV_PLAYER_E_CODEC}};
    for (const Case& c : cases) {
        std::vector<uint8_t> part(velmora::media::kAudioPartSize);
        velmora::media::WriteAudioPart(part.data(), {c.codec, 8000, 1, 8});
        EXPECT_EQ(KV_PLAYER_SetupDecoder(player, KV_PLAYER_AUDIO, part.data(), int(part.size()), 0), c.setup);
    }
    EXPECT_EQ(KV_PLAYER_SetAudioOn(player), 0);
    // G.711 uses one byte per sample, so 160 bytes at 8000 samples a second are 20 ms, and the 50
    // frames below make one second.
    std::vector<uint8_t> frame(160, 0xD5);
    uint8_t info[16] = {3};
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(KV_PLAYER_DecodeFrame(player, KV_PLAYER_AUDIO, frame.data(), 160, info, 16), 0);
    EXPECT_EQ(KV_PLAYER_SetAudioOff(), 0);
    EXPECT_EQ(KV_PLAYER_CloseDecoder(player, KV_PLAYER_AUDIO), 0);
    EXPECT_EQ(KV_PLAYER_DecodeFrame(player, KV_PLAYER_AUDIO, frame.data(), 160, info, 16), KV_PLAYER_E_NOT_SETUP);
    EXPECT_EQ(rec.count(), 0u);  // sound never reaches the picture sink
}

// A table of calls with the code each must return. The rows share one player and run from top to
// bottom, so their order matters: the rows before "setup" need a player without a decoder, the
// frame rows after it need one with a decoder, and "delete twice" needs the deletion before it.
TEST_F(PlayerTest, RefusesBadHandlesKindsAndHeaders) {
    // A player without a sink is allowed and gets a normal handle.
    int player = KV_PLAYER_CreatePlayer(nullptr, nullptr);
    ASSERT_GE(player, 1);
    std::vector<uint8_t> video(velmora::media::kVideoPartSize);
    velmora::media::WriteVideoPart(video.data(), {VideoCodec::H264, 640, 360, 25, 25, 0});
    std::vector<uint8_t> unknownCodec(velmora::media::kVideoPartSize);
    // Identical to the valid header apart from the codec, so the refusal can have no other cause.
    velmora::media::WriteVideoPart(unknownCodec.data(), {VideoCodec(7), 640, 360, 25, 25, 0});
    // No row gets as far as decoding these bytes; each call that passes them is refused for its
    // handle, the missing setup, the length or the kind.
    uint8_t data[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    const int bad = player + 1000;
    struct Case {
        const char* what;
        // The lambdas refer to the variables above and run in the loop at the end, not while the
        // table is built.
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"setup unknown player", [&] { return KV_PLAYER_SetupDecoder(bad, 1, video.data(), 536, 0); }, KV_PLAYER_E_HANDLE},
        {"decode unknown player", [&] { return KV_PLAYER_DecodeFrame(bad, 1, data, 8, nullptr, 0); }, KV_PLAYER_E_HANDLE},
        {"close unknown player", [&] { return KV_PLAYER_CloseDecoder(bad, 1); }, KV_PLAYER_E_HANDLE},
        {"delete unknown player", [&] { return KV_PLAYER_DeletePlayer(bad); }, KV_PLAYER_E_HANDLE},
        {"audio on unknown player", [&] { return KV_PLAYER_SetAudioOn(bad); }, KV_PLAYER_E_HANDLE},
        {"mode unknown player", [&] { return KV_PLAYER_SetDecodeMode(bad, 0); }, KV_PLAYER_E_HANDLE},
        {"fill unknown player", [&] { return KV_PLAYER_SetFullFillStatus(bad, 0); }, KV_PLAYER_E_HANDLE},
        {"play mode unknown player", [&] { return KV_PLAYER_SetPlayMode(bad, 0); }, KV_PLAYER_E_HANDLE},
        {"decode before setup", [&] { return KV_PLAYER_DecodeFrame(player, 1, data, 8, nullptr, 0); }, KV_PLAYER_E_NOT_SETUP},
        {"short video header", [&] { return KV_PLAYER_SetupDecoder(player, 1, video.data(), 535, 0); }, KV_PLAYER_E_ARGUMENT},
        {"null video header", [&] { return KV_PLAYER_SetupDecoder(player, 1, nullptr, 536, 0); }, KV_PLAYER_E_ARGUMENT},
        {"unknown codec", [&] { return KV_PLAYER_SetupDecoder(player, 1, unknownCodec.data(), 536, 0); }, KV_PLAYER_E_CODEC},
        {"unknown kind", [&] { return KV_PLAYER_SetupDecoder(player, 5, video.data(), 536, 0); }, KV_PLAYER_E_ARGUMENT},
        {"decode mode 2 is for setup only", [&] { return KV_PLAYER_SetDecodeMode(player, 2); }, KV_PLAYER_E_ARGUMENT},
        {"setup", [&] { return KV_PLAYER_SetupDecoder(player, 1, video.data(), 536, 0); }, 0},
        {"null frame", [&] { return KV_PLAYER_DecodeFrame(player, 1, nullptr, 8, nullptr, 0); }, KV_PLAYER_E_ARGUMENT},
        {"empty frame", [&] { return KV_PLAYER_DecodeFrame(player, 1, data, 0, nullptr, 0); }, KV_PLAYER_E_ARGUMENT},
        {"frame of unknown kind", [&] { return KV_PLAYER_DecodeFrame(player, 4, data, 8, nullptr, 0); }, KV_PLAYER_E_ARGUMENT},
        {"close unknown kind", [&] { return KV_PLAYER_CloseDecoder(player, 3); }, KV_PLAYER_E_ARGUMENT},
        {"delete", [&] { return KV_PLAYER_DeletePlayer(player); }, 0},
        {"delete twice", [&] { return KV_PLAYER_DeletePlayer(player); }, KV_PLAYER_E_HANDLE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

TEST_F(PlayerTest, ShutdownOrderOfTheStationIsSafe) {
    // Start-up creates two players; shutdown releases the library first, then switches audio
    // off, closes both decoders of both players and deletes them.
    auto loop = Loop("SHUTDOWN", 0, 640, 360);
    Recorder rec;
    // The second player is never set up, so the shutdown calls are tried on a used and an unused
    // player alike.
    int p1 = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    int p2 = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    ASSERT_EQ(SetupVideo(p1, *loop), 0);
    ASSERT_EQ(Decode(p1, loop->frames[0], 0), 0);
    EXPECT_EQ(KV_PLAYER_ReleaseAll(), 0);
    // Takes no handle and therefore succeeds even after the library has been released.
    EXPECT_EQ(KV_PLAYER_SetAudioOff(), 0);
    for (int p : {p1, p2}) {
        // After the release the old handles are merely unknown: each late call gets an error code,
        // and repeating the clean-up does no harm.
        EXPECT_EQ(KV_PLAYER_CloseDecoder(p, 0), KV_PLAYER_E_HANDLE);
        EXPECT_EQ(KV_PLAYER_CloseDecoder(p, 1), KV_PLAYER_E_HANDLE);
        EXPECT_EQ(KV_PLAYER_DeletePlayer(p), KV_PLAYER_E_HANDLE);
    }
    // The library works again after a new start.
    EXPECT_EQ(KV_PLAYER_Init(), 0);
    int p3 = KV_PLAYER_CreatePlayer(&Recorder::Sink, &rec);
    EXPECT_GE(p3, 1);
    // Handles are not handed out again after a restart, so an old p1 still held somewhere can't
    // reach the new player.
    EXPECT_NE(p3, p1);
}

}  // namespace

namespace {

// The newest picture of a player as a copy of its pixels.
struct LastPicture {
    // Guards all fields below; the sink writes them while a test may be waiting or reading.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    unsigned sequence = 0;
    static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
        auto* p = static_cast<LastPicture*>(user);
        std::lock_guard lock(p->mutex);
        p->width = im->width;
        p->height = im->height;
        p->sequence = im->sequence;
        // The copy has no padding, so a pixel lies at y * width + x. The source rows are stride
        // bytes apart, which may be more than their width, and are therefore copied one at a time.
        p->pixels.resize(size_t(im->width) * im->height);
        for (int y = 0; y < im->height; ++y)
            std::memcpy(&p->pixels[size_t(y) * im->width], im->data + size_t(y) * im->stride, size_t(im->width) * 4);
        p->cv.notify_all();
    }
    bool waitFor(unsigned seq) {
        std::unique_lock lock(mutex);
        // Tests for equality and keeps just the newest picture, so it suits the last picture of a
        // stream; an earlier number may already have been replaced. After 20 seconds it gives up
        // and returns false.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return sequence == seq; });
    }
    // Takes no lock itself, so the caller must hold the mutex. Shift 0 is blue, 8 green and 16
    // red.
    int channel(int x, int y, int shift) const { return int((pixels[size_t(y) * width + x] >> shift) & 0xff); }
};

}  // namespace

// A painted size smaller than the stream: the sink gets the picture at that size, and it is the
// stream's picture (each pixel close to the full-size pixel it stands for), for a factor of two
// (whole rows skipped), three and a size that is no whole factor.
TEST_F(PlayerTest, PicturesComeAtTheOutputSizeAndShowTheStream) {
    auto loop = Loop("SCALE-0001", 0, 1280, 720);
    ASSERT_TRUE(loop);
    // The last size also changes the proportions: 1280 / 1000 = 1.28 across but 720 / 500 = 1.44
    // down, so a mix-up of the two directions would show.
    for (auto [ow, oh] : {std::pair{640, 360}, std::pair{426, 240}, std::pair{1000, 500}}) {
        // Declared before the players and alive until both are deleted at the end of the pass,
        // because the players hold pointers to them.
        LastPicture full, scaled;
        int a = KV_PLAYER_CreatePlayer(&LastPicture::Sink, &full);
        int b = KV_PLAYER_CreatePlayer(&LastPicture::Sink, &scaled);
        // Just b gets an output size; a keeps the stream's own and supplies the reference.
        ASSERT_EQ(KV_PLAYER_SetOutputSize(b, ow, oh), 0);
        ASSERT_EQ(SetupVideo(a, *loop), 0);
        ASSERT_EQ(SetupVideo(b, *loop), 0);
        // Both players see the same frames; the last picture is compared.
        for (const auto& f : loop->frames) {
            ASSERT_EQ(Decode(a, f, uint64_t(f.timeMs) * 1000), 0);
            ASSERT_EQ(Decode(b, f, uint64_t(f.timeMs) * 1000), 0);
        }
        const unsigned last = unsigned(loop->frames.size());
        ASSERT_TRUE(full.waitFor(last));
        ASSERT_TRUE(scaled.waitFor(last));
        {
            // The pictures are read under their locks, and the players deleted only after: a sink
            // may be delivering while the player goes, and it takes the same lock.
            std::lock_guard l1(full.mutex), l2(scaled.mutex);
            EXPECT_EQ(scaled.width, ow);
            EXPECT_EQ(scaled.height, oh);
            EXPECT_EQ(full.width, 1280);
            long long diff = 0, n = 0;
            // Every third pixel in both directions is enough for an average and keeps the
            // comparison short.
            for (int y = 0; y < oh; y += 3)
                for (int x = 0; x < ow; x += 3) {
                    // Top left source pixel of the area that an output pixel covers, rounded down.
                    // For 1000x500, x = 999 gives 999 * 1280 / 1000 = 1278 and y = 498 gives 498 *
                    // 720 / 500 = 717.
                    const int fx = x * 1280 / ow, fy = y * 720 / oh;
                    // Point sampling may take a neighbour of the pixel it stands for.
                    int best = 1 << 30;
                    // Looks at up to 3 by 3 source pixels from that corner, cut off at the
                    // picture's edge, and keeps the best match. With factors of about three at
                    // most, the sampled pixel lies within this block.
                    for (int dy = 0; dy <= 2 && fy + dy < 720; ++dy)
                        for (int dx = 0; dx <= 2 && fx + dx < 1280; ++dx) {
                            int d = 0;
                            // The differences of the three colours are added up, so d runs from 0
                            // to 765.
                            for (int sh : {0, 8, 16}) d += std::abs(scaled.channel(x, y, sh) - full.channel(fx + dx, fy + dy, sh));
                            best = std::min(best, d);
                        }
                    diff += best;
                    ++n;
                }
            // The limit applies to that sum, so 12 means about 4 levels per colour on average.
            EXPECT_LT(double(diff) / double(n), 12.0) << ow << "x" << oh;
        }
        KV_PLAYER_DeletePlayer(a);
        KV_PLAYER_DeletePlayer(b);
    }
    EXPECT_EQ(KV_PLAYER_SetOutputSize(999, 10, 10), KV_PLAYER_E_HANDLE);
}

// Nothing is decoded here; the return codes alone are checked. A single zero or a negative side is
// refused, two zeros or two positive sides are accepted, and a refusal does not keep the player
// from taking a valid size afterwards.
TEST_F(PlayerTest, AnOutputSizeNeedsBothSidesOrNeither) {
    int p = KV_PLAYER_CreatePlayer(nullptr, nullptr);
    EXPECT_EQ(KV_PLAYER_SetOutputSize(p, 640, 0), KV_PLAYER_E_ARGUMENT);
    EXPECT_EQ(KV_PLAYER_SetOutputSize(p, -1, 10), KV_PLAYER_E_ARGUMENT);
    EXPECT_EQ(KV_PLAYER_SetOutputSize(p, 0, 0), 0);
    EXPECT_EQ(KV_PLAYER_SetOutputSize(p, 320, 180), 0);
}
