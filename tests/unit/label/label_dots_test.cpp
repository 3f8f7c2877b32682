// Labels that scan on real printers: symbols in whole printer dots with their quiet zones, the
// factory default clear of its texts at every resolution, every page read back before it is
// sent, and the fit of the label page on a printer's media.
#include <gtest/gtest.h>


#include <filesystem>
#include <set>

#include "app/language.h"
#include "label/label_geometry.h"
#include "label/label_media.h"
#include "label/print/label_outputs.h"
#include "label/print/label_renderer.h"
#include "label_images.h"
#include "label_test_fixture.h"

namespace velmora {
namespace {

using testing::Crop;
using testing::DarkBox;
using testing::ReadBoth;
using testing::Symbology;
using testing::ToGrey;

const LabelDeviceValues& kDevice = testing::kLabelDevice;
using LabelDotsTest = testing::FixedLabelDateTest;

// ---- arithmetic ----

struct DotsCase {
    PixelRect box;
    int modules;
    SymbolDots qr;
    SymbolDots bars;
};

TEST(SymbolDotsTest, ModulesRoundDownToWholeDotsAndTheSymbolIsCentred) {
    const DotsCase cases[] = {
        // The default QR box at 203 dpi (159 px): 21 modules + 8 quiet = 29 -> 5 dots, 105 px.
        {{23, 23, 182, 182}, 21, {5, 23 + 27, 23 + 27, 105, 105}, {3, 23 + 48, 23, 63, 0}},
        // At 300 dpi (236 px), a version-3 symbol (29 + 8 = 37): 6 dots, 174 px.
        {{35, 35, 271, 271}, 29, {6, 35 + 31, 35 + 31, 174, 174}, {4, 35 + 60, 35, 116, 0}},
        // A 36 mm barcode at 203 dpi (287 px) of 211 modules + 20 quiet: 1 dot.
        {{0, 0, 287, 40}, 211, {0, 0, 0, 0, 0}, {1, 38, 0, 211, 0}},
        // Too small for the quiet zones at one dot: nothing is placed.
        {{0, 0, 220, 40}, 211, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        // A QR box wider than high: the height decides.
        {{0, 0, 300, 100}, 21, {3, 118, 18, 63, 63}, {7, 76, 0, 147, 0}},
    };
    for (const DotsCase& c : cases) {
        EXPECT_EQ(QrDots(c.box, c.modules), c.qr) << c.box.Width() << " px, " << c.modules << " modules";
        EXPECT_EQ(BarDots(c.box, c.modules), c.bars) << c.box.Width() << " px, " << c.modules << " modules";
    }
}

struct FitCase {
    double w, h;
    LabelMedia media;
    LabelFit fit;
};

TEST(LabelMediaTest, APageFitsAsLaidOutTurnedOrNotAtAll) {
    const LabelMedia zebra{"custom_90x40mm_90x40mm", 90, 40, 0, 0, 0, 0};
    // DYMO's default 28.6 x 88.9 mm address label and its 2.25 x 4 in shipping label, with the
    // driver's 2 / 14.9 pt margins.
    const LabelMedia dymo_address{"w81h252", 28.575, 88.9, 0.71, 0.71, 5.26, 5.26};
    const LabelMedia dymo_shipping{"w162h288", 57.15, 101.6, 0.71, 0.71, 5.26, 5.26};
    const FitCase cases[] = {
        {90, 40, zebra, LabelFit::kAsLaidOut},
        {89.9, 40.4, zebra, LabelFit::kAsLaidOut},  // within the half millimetre of whole points
        {90.6, 40, zebra, LabelFit::kDoesNotFit},
        {40, 90, zebra, LabelFit::kRotated},
        {90, 40, dymo_address, LabelFit::kDoesNotFit},
        {90, 40, dymo_shipping, LabelFit::kRotated},
        {95, 40, dymo_shipping, LabelFit::kDoesNotFit},  // longer than the printable 91.1 mm
        {40, 30, dymo_shipping, LabelFit::kAsLaidOut},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitLabelPage(c.w, c.h, c.media), c.fit) << c.w << "x" << c.h << " on " << c.media.name;
}

TEST(LabelMediaTest, RefusalLineNamesBothSizes) {
    const LabelMedia dymo{"w81h252", 28.575, 88.9, 0.71, 0.71, 5.26, 5.26};
    EXPECT_EQ(LabelMediaMismatchText(90, 40, dymo), "标签 90×40 mm 与打印机纸张 28.6×88.9 mm 不符");
}

// ---- pictures ----

// The run lengths along row `y` inside the box, without the light runs at its two ends.
std::vector<int> InnerRuns(const QImage& grey, int y, const PixelRect& box) {
    std::vector<int> runs;
    const uchar* line = grey.constScanLine(y);
    int first = box.left, last = box.right - 1;
    while (first <= last && line[first] >= 128) ++first;
    while (last >= first && line[last] >= 128) --last;
    bool dark = true;
    int n = 0;
    for (int x = first; x <= last; ++x) {
        const bool d = line[x] < 128;
        if (n > 0 && d != dark) {
            runs.push_back(n);
            n = 0;
        }
        dark = d;
        ++n;
    }
    if (n > 0) runs.push_back(n);
    return runs;
}

struct SymbolCase {
    int index;  // component of RichLayout-like layout below
    Symbology symbology;
    std::string content;
};

TipsConfig SymbolLayout(int whole_dots) {
    TipsConfig l;
    l.width = 100;
    l.height = 40;
    l.wholeDots = whole_dots;
    AddLabelComponent(l, kLabelQrCode, 1, 3, 3, 20, 20, 0, "", 0, 0);
    AddLabelComponent(l, kLabelBarcode, 1, 27, 3, 70, 12, 0, "", 0, 0);  // serial
    AddLabelComponent(l, kLabelText, 0, 0, 0, 0, 0, 2, "", 0, 0);
    AddLabelComponent(l, kLabelBarcode, 1, 27, 20, 70, 12, 0, "", 0, 0);  // SIM card number
    AddLabelComponent(l, kLabelText, 0, 0, 0, 0, 0, 2, "", 0, 0);
    return l;
}

TEST_F(LabelDotsTest, WholeDotSymbolsHaveOneModuleWidthAndTheirQuietZonesInTheirBoxes) {
    const SymbolCase cases[] = {
        {kLabelIndexQr, Symbology::kQr, kDevice.cloudId},
        {kLabelIndexSerial, Symbology::kCode128, kDevice.serial},
        {kLabelIndexSim, Symbology::kCode128, kDevice.sim},
    };
    const TipsConfig layout = SymbolLayout(1);
    for (int dpi : {203, 300, 600}) {
        LabelPainter painter(layout, kDevice);
        ASSERT_EQ(PrepareLabel(painter, layout, kDevice, ""), LabelError::kNone);
        const QImage image = RenderLabelImage(painter, dpi).convertToFormat(QImage::Format_Grayscale8);
        const testing::GreyImage grey = ToGrey(image);
        const float mm = MmPerPixel(dpi);
        const std::vector<LabelSymbol> symbols = painter.Symbols(mm, mm);
        ASSERT_EQ(symbols.size(), 3u);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const LabelSymbol& s = symbols[i];
            SCOPED_TRACE(std::to_string(dpi) + " dpi, component " + std::to_string(s.index));
            ASSERT_EQ(s.index, cases[i].index);
            ASSERT_GE(s.moduleDots, 2);
            // Every bar and space, every QR run, is a whole number of modules of one width.
            const int y = s.kind == LabelSymbol::Kind::kQr ? s.box.top + s.box.Height() / 2 : s.box.top + 3;
            std::set<int> remainders;
            for (int run : InnerRuns(image, y, s.box)) remainders.insert(run % s.moduleDots);
            EXPECT_EQ(remainders, std::set<int>{0});
            // The ink keeps the quiet zone inside the box on each side across.
            const PixelRect ink = DarkBox(grey, PixelRect{s.box.left, s.box.top, s.box.right,
                                                          s.kind == LabelSymbol::Kind::kQr ? s.box.bottom : s.box.top + 10});
            const int quiet = (s.kind == LabelSymbol::Kind::kQr ? kQrQuietModules : kCode128QuietModules) * s.moduleDots;
            EXPECT_GE(ink.left - s.box.left, quiet);
            EXPECT_GE(s.box.right - ink.right, quiet);
            EXPECT_LE(std::abs((ink.left - s.box.left) - (s.box.right - ink.right)), 1) << "centred";
            std::string why;
            EXPECT_EQ(ReadBoth(Crop(grey, s.box, 0), cases[i].symbology, &why).value_or("(unreadable)"),
                      cases[i].content) << why;
        }
    }
}

TEST_F(LabelDotsTest, StoredLayoutsKeepTheirStretchedSymbols) {
    const TipsConfig layout = SymbolLayout(0);
    LabelPainter painter(layout, kDevice);
    ASSERT_EQ(PrepareLabel(painter, layout, kDevice, ""), LabelError::kNone);
    const testing::GreyImage grey = ToGrey(RenderLabelImage(painter, 203));
    const float mm = MmPerPixel(203);
    for (const LabelSymbol& s : painter.Symbols(mm, mm)) {
        EXPECT_EQ(s.moduleDots, 0);
        // The symbol covers its box edge to edge, as the stations before drew it.
        const PixelRect ink = DarkBox(grey, PixelRect{s.box.left, s.box.top, s.box.right, s.box.top + 5});
        EXPECT_EQ(ink.left, s.box.left) << s.index;
        EXPECT_EQ(ink.right, s.box.right) << s.index;
    }
}

// The factory default of a fresh workspace decodes with both readers at the three common
// resolutions, with all its texts printed, and none of its texts touches the QR box.
TEST_F(LabelDotsTest, DefaultLayoutDecodesAt203300And600DpiWithItsTexts) {
    const TipsConfig layout = DefaultLabelLayout("https://app.example/download");
    // Twenty cloud IDs of the lengths the line sees (a pool ID, the device's, the designer's
    // 34-character sample), each through both readers at each resolution.
    std::vector<std::string> ids = {kDevice.cloudId, std::string(kLabelSampleCloudId)};
    for (int i = 0; ids.size() < 20; ++i) ids.push_back("VLM" + std::string(9 - std::to_string(i * 7919).size(), '0') +
                                                        std::to_string(i * 7919));
    for (int dpi : {203, 300, 600}) {
        for (const std::string& id : ids) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, " + id);
            LabelDeviceValues values = kDevice;
            values.cloudId = id;
            LabelPainter painter(layout, values);
            ASSERT_EQ(PrepareLabel(painter, layout, values, ""), LabelError::kNone);
            const testing::GreyImage grey = ToGrey(RenderLabelImage(painter, dpi));
            const float mm = MmPerPixel(dpi);
            const PixelRect qr =
                ComponentRect(layout.components[kLabelIndexQr], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
            std::string why;
            EXPECT_EQ(ReadBoth(Crop(grey, qr, 0), Symbology::kQr, &why).value_or("(unreadable)"), id) << why;
            // Below the box, the serial number's line: it starts under the box, not in it.
            const PixelRect below{qr.left, qr.bottom, qr.right + MmToPixels(40, mm), qr.bottom + MmToPixels(2.5, mm)};
            const PixelRect serial_ink = DarkBox(grey, below);
            EXPECT_GT(serial_ink.Height(), 0) << "the serial number is printed";
            EXPECT_GT(serial_ink.top, qr.bottom);
            std::string reason, detail;
            EXPECT_EQ(VerifyLabelPage(painter, dpi, &reason, &detail), LabelError::kNone) << detail;
        }
    }
}

// ---- read back before sending ----

struct RefusalCase {
    const char* what;
    TipsConfig layout;
    std::string reason;
};

TEST_F(LabelDotsTest, APageWhoseCodeDoesNotScanIsRefusedWithWhichCodeAndWhy) {
    // The text over the middle of the QR code hides its modules from any reader.
    TipsConfig covered = SymbolLayout(1);
    AddLabelComponent(covered, kLabelLine, 1, 3, 10, 20, 6, 0, "", 0, 1);
    // A box that cannot hold the serial barcode's 231 modules with its quiet zones.
    TipsConfig narrow = SymbolLayout(1);
    narrow.components[kLabelIndexSerial].width = 15;
    const RefusalCase cases[] = {
        {"covered", covered, "二维码“VLMA-120034-KXRTE”无法识别，标签未打印"},
        {"narrow", narrow, "条形码“EF0123456789ABCD”的框太小，300 dpi 时放不下，标签未打印"},
    };
    for (const RefusalCase& c : cases) {
        LabelPainter painter(c.layout, kDevice);
        ASSERT_EQ(PrepareLabel(painter, c.layout, kDevice, ""), LabelError::kNone);
        std::string reason, detail;
        EXPECT_EQ(VerifyLabelPage(painter, 300, &reason, &detail), LabelError::kNotDecodable) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_NE(detail.find("300 dpi"), std::string::npos) << detail;
    }
    // What the file outputs do with it: nothing is written, the reason is the operator's line.
    const std::string path = ::testing::TempDir() + "/velmora-refused-label.png";
    std::filesystem::remove(path);
    const LabelDelivery d = MakePngLabelOutput(path, 300)->Deliver(covered, kDevice, "", {});
    EXPECT_EQ(d.error, LabelError::kNotDecodable);
    EXPECT_EQ(LabelDeliveryText(d), cases[0].reason);
    EXPECT_FALSE(std::filesystem::exists(path));
    // And the same layout with a clear QR code is written.
    EXPECT_TRUE(MakePngLabelOutput(path, 300)->Deliver(SymbolLayout(1), kDevice, "", {}).ok());
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace velmora
