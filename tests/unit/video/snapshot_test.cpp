// The snapshot path: a decoded picture saved as PNG still shows its camera and clock.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "picture.h"
#include "snapshot.h"

using namespace camsim::video;

namespace {

// The picture text is read back from the stored file rather than from the decoded image in memory,
// so encoding, decoding, the PNG writer and the text reader must all keep it legible.
TEST(Snapshot, SavedPngShowsSerialChannelAndClock) {
    struct Case {
        PictureSpec picture;
        velmora::media::VideoCodec codec;
        // Both expected times fit a frame every 40 ms: 1234 lies between frames at 1200 and 1240,
        // so the earlier one shows, while 520 is exactly a frame time.
        int64_t atMs;
        int64_t shownMs;  // the frame at or before atMs
    } cases[] = {
        {{"NVS-IPCAM-0042", 0, 1280, 720}, velmora::media::VideoCodec::H264, 1234, 1200},
        {{"SECOND-LENS", 1, 640, 360}, velmora::media::VideoCodec::H265, 520, 520},
    };
    std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "test-output" / "video";
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        LoopSpec spec;
        spec.codec = c.codec;
        // One second would not reach the 1234 ms that the first case asks for.
        spec.seconds = 2;
        auto loop = EncodeLoop(c.picture, spec);
        ASSERT_TRUE(loop);
        QImage image = DecodeLoopPicture(*loop, c.atMs);
        ASSERT_FALSE(image.isNull());
        QString file = QString::fromStdString((dir / (c.picture.serial + ".png")).string());
        ASSERT_TRUE(image.save(file, "PNG"));
        QImage back(file);
        ASSERT_EQ(back.size(), QSize(c.picture.width, c.picture.height));
        // The reader takes a callback for grey values from 0 to 255.
        auto text = ReadPictureText(back.width(), back.height(), [&](int x, int y) { return qGray(back.pixel(x, y)); });
        EXPECT_EQ(text.serial, c.picture.serial);
        EXPECT_EQ(text.channel, "CH " + std::to_string(c.picture.channel));
        EXPECT_EQ(text.clock, ClockLine(c.shownMs));
    }
}

}  // namespace
