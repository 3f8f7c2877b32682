// Which stream a video window asks the camera for: the sub stream when the window is at most
// half the main stream's size (the main stream's size as its media header last gave it), the
// main stream otherwise or while that size is unknown.
#include <QTest>

#include <cstring>

#include "gui/live_view.h"
#include "gui/play_wnd.h"
#include "kv_player.h"
#include "support/fake_camera_sdk.h"
#include "velmora/wire/media.h"

using velmora::kMainStream;
using velmora::kSubStream;

class LiveViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { KV_PLAYER_Init(); }
    void streamTypeFor_data();
    void streamTypeFor();
    void aSmallWindowAsksForTheSubStreamOnceTheMainSizeIsKnown();
};

void LiveViewTest::streamTypeFor_data() {
    QTest::addColumn<int>("paneW");
    QTest::addColumn<int>("paneH");
    QTest::addColumn<int>("mainW");
    QTest::addColumn<int>("mainH");
    QTest::addColumn<int>("type");
    QTest::newRow("main video area, 1080p") << 1495 << 822 << 1920 << 1080 << kMainStream;
    QTest::newRow("socket pane, 720p") << 480 << 270 << 1280 << 720 << kSubStream;
    QTest::newRow("exactly half") << 640 << 360 << 1280 << 720 << kSubStream;
    QTest::newRow("one pixel wider than half") << 641 << 360 << 1280 << 720 << kMainStream;
    QTest::newRow("narrow but tall") << 300 << 400 << 1280 << 720 << kMainStream;
    QTest::newRow("main size unknown") << 320 << 180 << 0 << 0 << kMainStream;
    QTest::newRow("window not laid out") << 0 << 0 << 1280 << 720 << kMainStream;
}

void LiveViewTest::streamTypeFor() {
    QFETCH(int, paneW);
    QFETCH(int, paneH);
    QFETCH(int, mainW);
    QFETCH(int, mainH);
    QFETCH(int, type);
    QCOMPARE(velmora::StreamTypeFor(paneW, paneH, mainW, mainH), type);
}

namespace {
// The camera's side of a stream start: the media header naming the main stream's size.
void SendHeader(velmora::testing::FakeCameraSdk& sdk, int width, int height) {
    velmora::media::VideoInfo video;
    video.codec = velmora::media::VideoCodec::H264;
    video.width = uint16_t(width);
    video.height = uint16_t(height);
    video.fps = 25;
    video.keyInterval = 25;
    uint8_t header[848] = {};
    velmora::media::WriteVideoPart(header + 36, video);
    _KV_FRAME_INFO info{};
    info.pUser = sdk.realPlayUser;
    QVERIFY(sdk.realPlayCallback);
    sdk.realPlayCallback(sdk.realPlayHandle, KV_STREAM_MEDIA_HEADER, header, int(sizeof header), &info);
}

int LastStreamType(const velmora::testing::FakeCameraSdk& sdk) {
    const auto plays = sdk.callsNamed("RealPlay");
    return plays.empty() ? -1 : plays.back().code;
}
}  // namespace

void LiveViewTest::aSmallWindowAsksForTheSubStreamOnceTheMainSizeIsKnown() {
    velmora::testing::FakeCameraSdk sdk;
    velmora::CPlayWnd first(0), second(1);
    first.resize(1495, 822);
    second.resize(320, 180);
    velmora::LiveView live(sdk, first, second);
    const velmora::VideoSource source{"127.0.0.1", 554, "admin", "pw", 1};

    // The second lens: main stream until a header tells its size, then the sub stream.
    sdk.realPlayHandle = 7;
    QVERIFY(live.Start(source, 1, nullptr));
    QCOMPARE(LastStreamType(sdk), kMainStream);
    SendHeader(sdk, 1280, 720);
    live.Stop();
    QVERIFY(live.Start(source, 1, nullptr));
    QCOMPARE(LastStreamType(sdk), kSubStream);
    QCOMPARE(live.streamType(1), kSubStream);
    // The sub stream's own header does not count as the main stream's size.
    SendHeader(sdk, 640, 360);
    live.Stop();
    QVERIFY(live.Start(source, 1, nullptr));
    QCOMPARE(LastStreamType(sdk), kSubStream);
    live.Stop();

    // The main window stays on the main stream of the same camera.
    sdk.realPlayHandle = 8;
    QVERIFY(live.Start(source, 0, nullptr));
    SendHeader(sdk, 1280, 720);
    live.Stop();
    QVERIFY(live.Start(source, 0, nullptr));
    QCOMPARE(LastStreamType(sdk), kMainStream);
    live.Stop();

    // A second lens window made large again goes back to the main stream.
    second.resize(960, 540);
    QVERIFY(live.Start(source, 1, nullptr));
    QCOMPARE(LastStreamType(sdk), kMainStream);
    live.Stop();
}

QTEST_MAIN(LiveViewTest)
#include "live_view_test.moc"
