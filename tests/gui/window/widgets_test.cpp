// The console's own widgets: CButtonEx's frame choice, the coloured test information list and
// a video window fed by our player at its painted size.
#include <QSignalSpy>
#include <QTest>

#include "gui/button_ex.h"
#include "gui/color_list_box.h"
#include "kv_player.h"
#include "loop.h"
#include "gui/play_wnd.h"
#include "gui/ui_images.h"
#include "velmora/wire/media.h"

using velmora::CButtonEx;
using velmora::CColorListBox;
using velmora::InfoKind;

// Checks the button, the line list and the video window against exact frames, colours, pixels and
// counts. The table tests take their rows from the slot of the same name ending in _data, which Qt
// Test runs first. The video tests share one path: get a one-second loop, initialise the player,
// build a CPlayWnd, set up its decoder, feed the frames and wait until the window has a picture.
// The player library and the loop cache serve the whole process, while windows and widgets are
// built anew in each test.
class WidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void stripFrame_data();
    void stripFrame();
    void buttonFollowsTheMouse();
    void lineTextAndColours_data();
    void lineTextAndColours();
    void newestLineFirst32PixelsHigh();
    void drawnImagesHaveFourFrames();
    void missingImageFileFallsBackToTheDrawing();
    void videoWindowGetsPicturesAtItsPaintedSize();
    void hiddenVideoWindowConvertsNothing();
    void videoWindowConvertsOnlyWhatItPaints();
    void videoWindowPaintsThePictureAndLeavesWhatLiesOverIt();
    void paintPace_data();
    void paintPace();
};

// The rows fix the order of a full strip: 0 disabled, 1 hover, 2 pressed, 3 normal. States are
// cast to int because QFETCH must name the same type as the column.
void WidgetsTest::stripFrame_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("frame");
    QTest::newRow("4 normal") << int(CButtonEx::Normal) << true << 4 << 3;
    QTest::newRow("4 hover") << int(CButtonEx::Hover) << true << 4 << 1;
    QTest::newRow("4 pressed") << int(CButtonEx::Pressed) << true << 4 << 2;
    QTest::newRow("4 disabled") << int(CButtonEx::Normal) << false << 4 << 0;
    QTest::newRow("4 disabled hovered") << int(CButtonEx::Hover) << false << 4 << 0;
    // Three frames leave no disabled picture, so a disabled button under the mouse gives 1 here
    // and 0 with four frames.
    QTest::newRow("3 disabled shows the mouse state") << int(CButtonEx::Hover) << false << 3 << 1;
    QTest::newRow("3 pressed") << int(CButtonEx::Pressed) << true << 3 << 2;
    // A 3-frame strip has no frame 3: its last frame stands for normal.
    QTest::newRow("3 normal") << int(CButtonEx::Normal) << true << 3 << 2;
    // -1 means nothing to draw; 0 would name a real frame.
    QTest::newRow("no strip") << int(CButtonEx::Normal) << true << 0 << -1;
}

void WidgetsTest::stripFrame() {
    QFETCH(int, state);
    QFETCH(bool, enabled);
    QFETCH(int, frames);
    QFETCH(int, frame);
    QCOMPARE(CButtonEx::StripFrame(state, enabled, frames), frame);
}

// The parent is declared before the button so that the button is destroyed first. The other way
// round, the parent would delete a child that lives on the stack.
void WidgetsTest::buttonFollowsTheMouse() {
    QWidget parent;
    parent.resize(100, 60);
    CButtonEx b(&parent);
    b.setGeometry(10, 10, 40, 30);
    b.SetStripImage(velmora::DrawButtonStrip(velmora::StripGlyph::Close, 14), 4);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QCOMPARE(b.currentFrame(), 3);
    QTest::mousePress(&b, Qt::LeftButton);
    QCOMPARE(b.state(), int(CButtonEx::Pressed));
    QCOMPARE(b.currentFrame(), 2);
    // Without a position both events go to the button's centre. A release there makes a click; one
    // outside the button would not.
    QTest::mouseRelease(&b, Qt::LeftButton);
    QCOMPARE(b.state(), int(CButtonEx::Normal));
    QCOMPARE(clicked.count(), 1);
    b.setEnabled(false);
    QCOMPARE(b.currentFrame(), 0);
    // The drawn frame is the strip's: the disabled frame of the close strip is grey on nothing.
    const QImage shot = b.grab().toImage();
    QVERIFY(!shot.isNull());
}

// The code is a colour with red in its lowest byte: 14772545 is 0xE16941, so red is 0x41 = 65,
// green 0x69 = 105 and blue 0xE1 = 225, the banner's text colour.
void WidgetsTest::lineTextAndColours_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("code");
    QTest::addColumn<QColor>("fg");
    QTest::addColumn<QColor>("bg");
    QTest::newRow("pass") << QString::fromUtf8("视频测试") << QString::fromUtf8("测试通过") << int(InfoKind::Pass)
                          << QString::fromUtf8("视频测试:  测试通过") << 328965 << QColor(5, 5, 5) << QColor(0, 225, 0);
    // This code is not the text colour: 255 reads as pure red, which is the background here, and
    // the text is light grey.
    QTest::newRow("fail") << "A" << "B" << int(InfoKind::Fail) << "A:  B" << 255 << QColor(225, 225, 225)
                          << QColor(255, 0, 0);
    // An empty title drops the separator as well; an empty text, as in the next row, keeps the
    // colon and both spaces.
    QTest::newRow("plain, no title") << "" << "only" << int(InfoKind::Plain) << "only" << 0 << QColor(0, 0, 0)
                                     << QColor(255, 255, 255);
    QTest::newRow("banner, title only") << "***X***" << "" << int(InfoKind::Banner) << "***X***:  " << 14772545
                                        << QColor(65, 105, 225) << QColor(255, 255, 255);
}

void WidgetsTest::lineTextAndColours() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    QFETCH(int, code);
    QFETCH(QColor, fg);
    QFETCH(QColor, bg);
    CColorListBox list;
    list.resize(400, 200);
    list.AddLine(title, text, InfoKind(kind));
    QCOMPARE(list.item(0)->text(), shown);
    QCOMPARE(list.codeAt(0), code);
    QCOMPARE(velmora::ColoursOf(code).text, fg);
    QCOMPARE(velmora::ColoursOf(code).background, bg);
    // What is painted: the kind's background behind the line.
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QImage shot = list.viewport()->grab().toImage();
    const QRect r = list.visualItemRect(list.item(0));
    // The sample lies near the row's right edge, which the short text does not reach, so it hits
    // the background and not a letter.
    QCOMPARE(shot.pixelColor(r.right() - 3, r.center().y()), bg);
}

// AddLine inserts at row 0, so A, B, C end up as C, B, A and the rows of older lines shift with
// each new one.
void WidgetsTest::newestLineFirst32PixelsHigh() {
    CColorListBox list;
    list.resize(400, 300);
    for (const char* t : {"A", "B", "C"}) list.AddLine("", t, InfoKind::Plain);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.item(0)->text(), QString("C"));
    QCOMPARE(list.item(2)->text(), QString("A"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 3; ++i) QCOMPARE(list.visualItemRect(list.item(i)).height(), CColorListBox::kLineHeight);
    // Any other colour code is its colour on white.
    QCOMPARE(velmora::ColoursOf(0x00ff8000).text, QColor(0, 0x80, 0xff));
}

// Frames lie side by side, so at size 20 the strip is 80 wide and frame n starts at x = 20n: hover
// at 20, normal at 60.
void WidgetsTest::drawnImagesHaveFourFrames() {
    const QImage strip = velmora::DrawButtonStrip(velmora::StripGlyph::Minimise, 20);
    QCOMPARE(strip.size(), QSize(80, 20));
    // The hover frame is filled, the normal frame is transparent around its glyph.
    QVERIFY(strip.pixelColor(20 + 2, 10).alpha() > 0);
    QCOMPARE(strip.pixelColor(60 + 1, 1).alpha(), 0);
    QTemporaryDir dir;
    QCOMPARE(velmora::WriteUiImages(dir.path()), 0);
    QImage close(dir.path() + "/" + velmora::kCloseStripFile);
    QCOMPARE(close.width(), close.height() * 4);
    QCOMPARE(QImage(dir.path() + "/" + velmora::kIconFile).size(), QSize(128, 128));
}

// The fallback has to come back both for a file that is not there and for one that exists but does
// not decode.
void WidgetsTest::missingImageFileFallsBackToTheDrawing() {
    const QImage fallback = velmora::DrawButtonStrip(velmora::StripGlyph::Close, 10);
    QCOMPARE(velmora::LoadImageOr("/nonexistent/toolbar_close.png", fallback), fallback);
    QTemporaryDir dir;
    QFile bad(dir.path() + "/bad.png");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a png");
    // Closing flushes the buffered bytes, so the loader meets the bad content and not an empty
    // file.
    bad.close();
    QCOMPARE(velmora::LoadImageOr(bad.fileName(), fallback), fallback);
}

// The stream is 1280 by 720 and the window 480 by 270: the picture must have the window's size.
// The callback given to Arm must run once for the whole loop, and Clear must not run it again.
void WidgetsTest::videoWindowGetsPicturesAtItsPaintedSize() {
    camsim::video::LoopSpec spec;
    spec.seconds = 1;
    spec.keyInterval = 25;
    auto loop = camsim::video::LoopCache::shared().get({"GUI-0001", 0, 1280, 720}, spec);
    QVERIFY(loop);
    QVERIFY(KV_PLAYER_Init() == 0);
    velmora::CPlayWnd wnd(0);
    wnd.resize(480, 270);
    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    int firsts = 0;
    wnd.Arm([&] { ++firsts; });
    std::vector<uint8_t> part(velmora::media::kVideoPartSize);
    velmora::media::WriteVideoPart(part.data(), loop->info());
    QCOMPARE(KV_PLAYER_SetupDecoder(wnd.player(), KV_PLAYER_VIDEO, part.data(), int(part.size()), 0), 0);
    uint8_t info[16] = {};
    for (const auto& f : loop->frames) {
        // The first info byte marks a key frame with 1 and any other with 2; the remaining bytes
        // stay zero.
        info[0] = f.key ? 1 : 2;
        KV_PLAYER_DecodeFrame(wnd.player(), KV_PLAYER_VIDEO, f.data.data(), int(f.data.size()), info, 16);
    }
    // The waiting macro keeps the event loop running, which the window needs in order to paint; a
    // plain check could come too early.
    QTRY_VERIFY_WITH_TIMEOUT(wnd.hasPicture(), 20000);
    QCOMPARE(wnd.picture().size(), QSize(480, 270));
    QTRY_COMPARE_WITH_TIMEOUT(firsts, 1, 5000);
    // Closing the decoder and clearing shows the black window with its number again.
    KV_PLAYER_CloseDecoder(wnd.player(), KV_PLAYER_VIDEO);
    wnd.Clear();
    QVERIFY(!wnd.hasPicture());
    const QImage shot = wnd.grab().toImage();
    QCOMPARE(shot.pixelColor(400, 200), QColor(Qt::black));
    QCOMPARE(firsts, 1);
}

namespace {
// The result may be null, so callers check it before they feed it.
std::shared_ptr<const camsim::video::VideoLoop> GuiLoop(const char* serial, int w, int h) {
    camsim::video::LoopSpec spec;
    spec.seconds = 1;
    spec.keyInterval = 25;
    return camsim::video::LoopCache::shared().get({serial, 0, w, h}, spec);
}

// The decoder is set up from the loop's description before the first frame goes in. A failed
// QCOMPARE returns from this helper alone: the test is marked failed, but its caller carries on.
void Feed(int player, const camsim::video::VideoLoop& loop) {
    std::vector<uint8_t> part(velmora::media::kVideoPartSize);
    velmora::media::WriteVideoPart(part.data(), loop.info());
    QCOMPARE(KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, part.data(), int(part.size()), 0), 0);
    uint8_t info[16] = {};
    for (const auto& f : loop.frames) {
        info[0] = f.key ? 1 : 2;
        QCOMPARE(KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, f.data.data(), int(f.data.size()), info, 16), 0);
    }
}

KV_PLAYER_COUNTS Counts(int player) {
    KV_PLAYER_COUNTS c{};
    KV_PLAYER_GetCounts(player, &c);
    return c;
}
}  // namespace

// A window that is not shown decodes its stream but converts no picture; shown, it converts the
// newest one and paints it.
void WidgetsTest::hiddenVideoWindowConvertsNothing() {
    auto loop = GuiLoop("GUI-0002", 640, 360);
    QVERIFY(loop);
    // The video tests share a process and each calls this, so a repeated call must return 0 too.
    QVERIFY(KV_PLAYER_Init() == 0);
    velmora::CPlayWnd wnd(1);
    wnd.resize(320, 180);
    Feed(wnd.player(), *loop);
    // Runs the events already queued for the window, so that the zero below does not merely come
    // from a notice still waiting.
    QCoreApplication::processEvents();
    QCOMPARE(Counts(wnd.player()).offered, loop->frames.size());
    QCOMPARE(Counts(wnd.player()).converted, 0ull);
    QVERIFY(!wnd.hasPicture());

    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    QTRY_VERIFY_WITH_TIMEOUT(wnd.hasPicture(), 20000);
    QCOMPARE(wnd.picture().size(), QSize(320, 180));
    // One conversion, not one a frame: the pictures passed over while hidden are not made up for.
    QCOMPARE(Counts(wnd.player()).converted, 1ull);

    // Hidden again: the pictures that keep coming are not converted.
    wnd.hide();
    QCoreApplication::processEvents();
    // Read after the events have run, so a conversion left over from the shown phase is not
    // charged to the hidden one.
    const auto before = Counts(wnd.player()).converted;
    // This sets up the same player again without closing its decoder first, and Feed demands that
    // this succeeds.
    Feed(wnd.player(), *loop);
    QCoreApplication::processEvents();
    QCOMPARE(Counts(wnd.player()).converted, before);
}

// A burst of pictures into a shown window: one conversion per painted picture (plus the one
// asked for after the last paint), the rest dropped before conversion.
void WidgetsTest::videoWindowConvertsOnlyWhatItPaints() {
    auto loop = GuiLoop("GUI-0003", 640, 360);
    QVERIFY(loop);
    QVERIFY(KV_PLAYER_Init() == 0);
    velmora::CPlayWnd wnd(0);
    wnd.resize(320, 180);
    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    // Feed never returns to the event loop, so the window cannot paint between frames and the
    // pictures pile up.
    Feed(wnd.player(), *loop);
    QTRY_VERIFY_WITH_TIMEOUT(wnd.hasPicture(), 20000);
    QTest::qWait(100);  // let the window paint what it got
    const KV_PLAYER_COUNTS c = Counts(wnd.player());
    QCOMPARE(c.offered, loop->frames.size());
    // With 3 pictures painted, 4 conversions pass and 5 fail.
    QVERIFY2(c.converted <= wnd.picturesShown() + 1,
             qPrintable(QString("%1 converted, %2 shown").arg(c.converted).arg(wnd.picturesShown())));
    QCOMPARE(c.delivered, c.converted);
}

// The picture is written into the window's backing store at the window's place and size: what
// the window shows is the player's conversion of the newest picture, pixel for pixel, and a
// widget lying over part of the video keeps its own pixels.
void WidgetsTest::videoWindowPaintsThePictureAndLeavesWhatLiesOverIt() {
    auto loop = GuiLoop("GUI-0004", 640, 360);
    QVERIFY(loop);
    QVERIFY(KV_PLAYER_Init() == 0);
    QWidget top;
    top.resize(400, 260);
    velmora::CPlayWnd wnd(0, &top);
    wnd.setGeometry(30, 20, 320, 180);
    QWidget cover(&top);
    // A plain child widget does not fill its background by itself; without this the video would
    // show through and no red would be found.
    cover.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    cover.setGeometry(200, 100, 60, 40);  // over the video's lower right part
    cover.raise();
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    Feed(wnd.player(), *loop);
    QTRY_VERIFY_WITH_TIMEOUT(wnd.hasPicture(), 20000);
    // The comparison uses the newest picture, so the window needs time to paint that one and not
    // an earlier one.
    QTest::qWait(50);

    const qreal dpr = top.devicePixelRatioF();
    // Pictures are in device pixels: at a ratio of 1.5 the 320 by 180 window needs 480 by 270.
    const QSize size = (QSizeF(wnd.size()) * dpr).toSize();
    QImage expected(size, QImage::Format_RGB32);
    QCOMPARE(KV_PLAYER_ConvertNewest(wnd.player(), expected.bits(), int(expected.bytesPerLine()), size.width(),
                                     size.height(), nullptr),
             0);
    // In RGB32 pixel() reports alpha 255, as qRgb does, so the comparison rests on colour alone.
    const QImage shown = wnd.picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), size);
    // The cover's place relative to the video: (200, 100) less (30, 20) is (170, 80), then scaled.
    // A fractional edge is rounded outwards to whole pixels.
    const QRect covered = QRectF(QPointF(cover.geometry().topLeft() - wnd.pos()) * dpr, QSizeF(cover.size()) * dpr)
                              .toAlignedRect();
    int differing = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb want = covered.contains(x, y) ? qRgb(255, 0, 0) : expected.pixel(x, y);
            differing += shown.pixel(x, y) != want;
        }
    QCOMPARE(differing, 0);
}

// Times are in microseconds. The delay is the refresh period, cut to a whole number, less the time
// since the last ask: 60 Hz gives 16666, and 16666 - (5000 - 1000) = 12666.
void WidgetsTest::paintPace_data() {
    QTest::addColumn<double>("hz");
    QTest::addColumn<qint64>("lastAsk");  // -1: never asked
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("delay");
    QTest::newRow("first ask is at once") << 60.0 << qint64(-1) << qint64(5) << qint64(0);
    QTest::newRow("within the refresh") << 60.0 << qint64(1000) << qint64(5000) << qint64(12666);
    QTest::newRow("just due") << 60.0 << qint64(1000) << qint64(17666) << qint64(0);
    // 100000 is far past the 20000 period; the delay stops at 0 and does not go negative.
    QTest::newRow("long after") << 50.0 << qint64(0) << qint64(100000) << qint64(0);
    // 1000000 / 144 is cut to 6944, less the 1000 gone by.
    QTest::newRow("144 Hz") << 144.0 << qint64(0) << qint64(1000) << qint64(5944);
    QTest::newRow("unknown rate is 60 Hz") << 0.0 << qint64(0) << qint64(0) << qint64(16666);
}

void WidgetsTest::paintPace() {
    QFETCH(double, hz);
    QFETCH(qint64, lastAsk);
    QFETCH(qint64, now);
    QFETCH(qint64, delay);
    velmora::PaintPace pace(hz);
    // A pace never asked is made by leaving this call out; the -1 is not passed on.
    if (lastAsk >= 0) pace.Asked(lastAsk);
    QCOMPARE(qint64(pace.DelayUs(now)), delay);
}

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
