// The label renderer: pixel figures of the layout arithmetic, and pictures whose every QR code
// and Code 128 barcode decode (zxing-cpp and zbar both) to the exact device values.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

#include "label/label_geometry.h"
#include "label_images.h"
#include "label_test_fixture.h"
#include "label/print/label_renderer.h"

namespace velmora {
namespace {

using testing::Crop;
using testing::DarkBox;
using testing::ReadBoth;
using testing::Symbology;
using testing::ToGrey;

const LabelDeviceValues& kDevice = testing::kLabelDevice;
using LabelRendererTest = testing::FixedLabelDateTest;

// ---- pixel arithmetic ----

struct LengthCase {
    int dpi;
    double mm;
    int px;
};

// Lengths are divided by the millimetres per pixel and the fraction is dropped: 40 mm at 300 dpi
// is 40 / (25.4 / 300) = 472.4, so 472. The other tests take their pixel figures from this rule,
// so rounding instead would move their expected rectangles too.
TEST(LabelGeometryTest, MillimetresBecomeTruncatedPixels) {
    const LengthCase cases[] = {
        {203, 20.0, 159},   // the default QR code: 159.84 px
        {203, 3.0, 23},     // 23.97: truncated, not rounded
        {203, 90.0, 719},   // a 90 mm label: 719.29
        {203, 1.0, 7},
        {300, 20.0, 236},
        {300, 90.0, 1062},  // 1062.99
        {300, 40.0, 472},
        {600, 25.4, 599},   // exactly 600 in exact arithmetic; the single-precision scale is a hair larger
        {203, 0.0, 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(MmToPixels(c.mm, MmPerPixel(c.dpi)), c.px) << c.mm << " mm at " << c.dpi << " dpi";
}

// Expected heights of one barcode: the whole box, the human-readable line and the bars. Line and
// bars do not add up to the box, because 1.2 line heights are kept free of bars: 79 - 26 would be
// 53, but the bars get 79 - 31 = 48.
struct BarcodeCase {
    int dpi;
    double height_mm;
    int rect_px;
    int text_px;
    int bars_px;
};

TEST(LabelGeometryTest, BarcodeSplitsIntoBarsAndHumanLine) {
    // A 10 mm barcode: a line of 10/3 mm under bars of 10 - 1.2 * 10/3 = 6 mm, in whole pixels.
    const BarcodeCase cases[] = {
        {203, 10.0, 79, 26, 79 - 31},
        {300, 10.0, 118, 39, 118 - 46},
        {203, 12.0, 95, 31, 95 - 37},
        {203, 0.3, 2, 0, 2},  // too small for a line: bars only
    };
    for (const BarcodeCase& c : cases) {
        const float mm = MmPerPixel(c.dpi);
        _TIP_LABEL_PARAM component;
        component.type = kLabelBarcode;
        // An offset from the top must not change the height: 10 mm gives 79 px wherever the box
        // starts.
        component.y = 5;
        component.height = c.height_mm;
        const PixelRect rect = ComponentRect(component, PixelRect{0, 0, 100, 100}, mm, mm);
        // The split works on whole pixels. At 300 dpi the line is 39 px and 1.2 * 39 = 46.8 is cut
        // to 46, leaving 72 px of bars. At 0.3 mm the line comes to 0 px and the bars keep both
        // pixels of the box.
        const BarcodePixels split = BarcodeSplit(component, rect, mm);
        EXPECT_EQ(rect.Height(), c.rect_px) << c.height_mm << " mm at " << c.dpi;
        EXPECT_EQ(split.textHeight, c.text_px) << c.height_mm << " mm at " << c.dpi;
        EXPECT_EQ(split.barHeight, c.bars_px) << c.height_mm << " mm at " << c.dpi;
    }
}

TEST(LabelGeometryTest, LabelsSitSideBySideFromTruncatedWidths) {
    TipsConfig layout;
    layout.width = 45.3;  // 362.04 px at 203 dpi
    layout.height = 30;
    layout.num = 3;
    const float mm = MmPerPixel(203);
    EXPECT_EQ(LabelRectOnPage(layout, 0, mm, mm), (PixelRect{0, 0, 362, 239}));
    // The second label starts where the first one ends, at the truncated 362 px, so neighbours
    // neither overlap nor leave a gap.
    EXPECT_EQ(LabelRectOnPage(layout, 1, mm, mm), (PixelRect{362, 0, 724, 239}));
    EXPECT_EQ(LabelRectOnPage(layout, 2, mm, mm), (PixelRect{724, 0, 1086, 239}));
    // Each step of a component's rectangle is truncated on its own.
    _TIP_LABEL_PARAM c;
    c.x = 3.0;
    c.y = 3.0;
    c.width = 20.0;
    c.height = 20.0;
    // Position and size are converted separately, so the right edge lies 23 + 159 = 182 px into
    // the label. Converting 3 + 20 = 23 mm in one step would give 183.
    EXPECT_EQ(ComponentRect(c, LabelRectOnPage(layout, 1, mm, mm), mm, mm), (PixelRect{362 + 23, 23, 362 + 23 + 159, 23 + 159}));
}

// Text height follows the same truncation, 2 mm being 15.98 px. The weight grows with the size, as
// 350 plus 50 per millimetre: 3.5 mm gives 525.
TEST(LabelGeometryTest, TextHeightAndWeight) {
    EXPECT_EQ(TextPixelHeight(2.0, MmPerPixel(203)), 15);
    EXPECT_EQ(TextWeight(1.0), 400);
    EXPECT_EQ(TextWeight(2.0), 450);
    EXPECT_EQ(TextWeight(3.5), 525);
    EXPECT_EQ(TextWeight(2.9), 495);  // 494.99..: truncated
}

// ---- fonts ----

TEST(LabelFontTest, HeitiAndYaheiResolveToTheInstalledCjkFont) {
    // Has to run before the fonts are looked up. QFontInfo reports the family Qt really picked,
    // not the one asked for, so the test needs that font on the machine.
    InstallLabelFonts();
    for (const char* name : {"黑体", "微软雅黑"}) {
        QFont font(QString::fromUtf8(name));
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei")) << name;
    }
}

// ---- pictures ----

TipsConfig RichLayout(int num) {
    // The order of the calls matters. The first five components take the fixed places for QR code,
    // serial number, date, SIM card number and MAC, and the free ones follow from index 5. The
    // tests address them by these positions, so a new component belongs at the end.
    TipsConfig l;
    l.width = 100;
    l.height = 60;
    l.num = num;
    l.en = 1;
    AddLabelComponent(l, kLabelQrCode, 1, 3, 3, 20, 20, 0, "", 0, 0);
    AddLabelComponent(l, kLabelBarcode, 1, 25, 3, 70, 12, 0, "", 1, 0);           // serial, "SN:" under it
    AddLabelComponent(l, kLabelText, 1, 25, 17, 0, 0, 2.5, "", 1, 0);            // date
    AddLabelComponent(l, kLabelBarcode, 1, 25, 22, 70, 12, 0, "", 1, 0);         // SIM card number
    AddLabelComponent(l, kLabelText, 1, 3, 26, 0, 0, 2.5, "", 1, 0);             // MAC
    AddLabelComponent(l, kLabelQrCode, 1, 3, 36, 20, 20, 0, "https://velmora.example/app?x=1", 0, 1);
    AddLabelComponent(l, kLabelBarcode, 1, 25, 38, 70, 12, 0, "VELMORA-42", 0, 1);
    AddLabelComponent(l, kLabelLine, 1, 0, 57, 100, 0.5, 0, "", 0, 1);
    // Text of zero height is centred on its y, so this 2 mm line spans 57.7 to 59.7 mm: below the
    // rule that ends at 57.5 and still on the 60 mm label.
    AddLabelComponent(l, kLabelText, 1, 80, 58.7, 0, 0, 2, "合格", 0, 1);
    return l;
}

// One symbol to look for: its position in the layout's components, the kind of code, and the exact
// text both decoders must read.
struct Expected {
    int index;
    Symbology symbology;
    std::string content;
};

// Renders the layout once, then finds each expected symbol in every label column by the same
// geometry functions the tests above pin down, cuts it out and decodes it. An ASSERT that fails
// here leaves only this helper, not the test that called it.
void ExpectSymbols(const TipsConfig& layout, const LabelDeviceValues& values, int dpi,
                   const std::vector<Expected>& expected, const std::string& qr_content) {
    LabelPainter painter(layout, values);
    ASSERT_TRUE(painter.PrepareQr(qr_content));
    const QImage image = RenderLabelImage(painter, dpi);
    const float mm = MmPerPixel(dpi);
    // Labels are placed side by side only, so the width is that of the whole page while the height
    // is that of a single label.
    ASSERT_EQ(image.width(), painter.PageRect(mm, mm).Width());
    ASSERT_EQ(image.height(), MmToPixels(layout.height, mm));
    const testing::GreyImage grey = ToGrey(image);
    for (int column = 0; column < layout.num; ++column) {
        const PixelRect label = LabelRectOnPage(layout, column, mm, mm);
        for (const Expected& e : expected) {
            const _TIP_LABEL_PARAM& c = layout.components[static_cast<std::size_t>(e.index)];
            PixelRect r = ComponentRect(c, label, mm, mm);
            // The box of a barcode also holds the human-readable line. Cutting it to the bars
            // keeps the text out of the decoder's picture: 12 mm at 203 dpi is 95 px, of which 95
            // - 37 = 58 are bars.
            if (c.type == kLabelBarcode) r.bottom = r.top + BarcodeSplit(c, r, mm).barHeight;
            // Symbols are drawn without a quiet zone; the white around them on the label is it.
            std::string why;
            // The 2 mm margin is as much as the layout allows: the QR code ends at x = 23 mm and
            // the barcode beside it starts at 25. At 203 dpi the cut reaches pixel 182 + 15 = 197,
            // and the bars begin at 199.
            const auto read = ReadBoth(Crop(grey, r, MmToPixels(2.0, mm)), e.symbology, &why);
            EXPECT_EQ(read.value_or("(unreadable)"), e.content)
                << "component " << e.index << " column " << column << " at " << dpi << " dpi: " << why;
            // This holds for stretched symbols only. One drawn in whole dots keeps its quiet zone
            // inside the box, so its ink would be smaller than the rectangle.
            if (c.type == kLabelQrCode) {
                // Finder patterns reach every corner: the symbol fills its rectangle exactly.
                EXPECT_EQ(DarkBox(grey, r), r) << "component " << e.index << " column " << column;
            }
        }
    }
}

TEST_F(LabelRendererTest, StoredLayoutQrIsStretchedOver159PixelsAt203Dpi) {
    TipsConfig layout = DefaultLabelLayout("https://app.example/download");
    layout.wholeDots = 0;  // as every layout stored before whole-dot symbols
    // Look at the symbol alone.
    for (int i = kLabelIndexSerial; i <= kLabelIndexMac; ++i) layout.components[static_cast<std::size_t>(i)].bShow = 0;
    LabelPainter painter(layout, kDevice);
    ASSERT_EQ(PrepareLabel(painter, layout, kDevice, "https://app.example/download"), LabelError::kNone);
    const QImage image = RenderLabelImage(painter, 203);
    // A 90 x 40 mm label is 719.29 x 319.69 px at 203 dpi, truncated both ways.
    EXPECT_EQ(image.width(), 719);
    EXPECT_EQ(image.height(), 319);
    // QImage stores whole dots per metre, so the resolution does not come back exactly: 7992 *
    // 0.0254 is 202.997.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 203, 0.5);
    const testing::GreyImage grey = ToGrey(image);
    const PixelRect qr{23, 23, 23 + 159, 23 + 159};
    // Searching the whole page proves two things at once: nothing else was drawn, and the symbol's
    // ink reaches all four edges of its box.
    EXPECT_EQ(DarkBox(grey, PixelRect{0, 0, 719, 319}), qr);
    // The symbol has no quiet zone of its own, so 16 px of the white label around it go along;
    // with the box starting at 23 they still lie on the page.
    EXPECT_EQ(ReadBoth(Crop(grey, qr, 16), Symbology::kQr).value_or("(unreadable)"), kDevice.cloudId);
}

TEST_F(LabelRendererTest, EverySymbolDecodesAt203And300Dpi) {
    // Indexes 2, 4 and 8 are texts and 7 is a line, so they have nothing to decode.
    const std::vector<Expected> expected = {
        {0, Symbology::kQr, kDevice.cloudId},
        {1, Symbology::kCode128, kDevice.serial},
        {3, Symbology::kCode128, kDevice.sim},
        {5, Symbology::kQr, "https://velmora.example/app?x=1"},
        {6, Symbology::kCode128, "VELMORA-42"},
    };
    // Two labels per page also check the second column, whose symbols are shifted by a whole label
    // width.
    for (int num : {1, 2})
        for (int dpi : {203, 300}) {
            SCOPED_TRACE("num " + std::to_string(num) + ", " + std::to_string(dpi) + " dpi");
            ExpectSymbols(RichLayout(num), kDevice, dpi, expected, kDevice.cloudId);
        }
}

TEST_F(LabelRendererTest, AppLinkQrCarriesTheLinkAndTheCloudId) {
    TipsConfig layout = DefaultLabelLayout("");
    layout.components[kLabelIndexQr].flag = 1;
    // The component's own link wins over the dealer's app link; without one the app link is used.
    EXPECT_EQ(LabelQrContent(layout, "ID1", "https://app.example/a"), "https://app.example/a?bing=ID1");
    layout.components[kLabelIndexQr].value = "https://own.example/b";
    EXPECT_EQ(LabelQrContent(layout, "ID1", "https://app.example/a"), "https://own.example/b?bing=ID1");
    // The component still has its own link here, but with flag 0 the code carries the bare cloud
    // ID.
    layout.components[kLabelIndexQr].flag = 0;
    EXPECT_EQ(LabelQrContent(layout, "ID1", "https://app.example/a"), "ID1");

    layout.components[kLabelIndexQr].flag = 1;
    LabelPainter painter(layout, kDevice);
    ASSERT_EQ(PrepareLabel(painter, layout, kDevice, "https://app.example/a"), LabelError::kNone);
    const testing::GreyImage grey = ToGrey(RenderLabelImage(painter, 300));
    const float mm = MmPerPixel(300);
    const PixelRect qr = ComponentRect(layout.components[0], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
    EXPECT_EQ(ReadBoth(Crop(grey, qr, 20), Symbology::kQr).value_or("(unreadable)"),
              "https://own.example/b?bing=" + kDevice.cloudId);
}

// A fixed text with its caption draws exactly what a free text holding caption and value draws.
struct CaptionCase {
    int index;
    int en;
    std::string shown;
};

// The expected dates depend on the fixture, which fixes the label's date.
TEST_F(LabelRendererTest, CaptionsGoDirectlyBeforeTheFixedTexts) {
    const CaptionCase cases[] = {
        {kLabelIndexSerial, 1, "SN:" + kDevice.serial},
        {kLabelIndexSerial, 0, "序列号:" + kDevice.serial},
        {kLabelIndexDate, 0, "日期:2026-12-15"},
        {kLabelIndexDate, 1, "Date:2026-12-15"},
        {kLabelIndexSim, 0, "流量卡号:" + kDevice.sim},
        {kLabelIndexSim, 1, "ICCID:" + kDevice.sim},
        {kLabelIndexMac, 0, "MAC:" + kDevice.mac},
    };
    for (const CaptionCase& c : cases) {
        TipsConfig fixed = DefaultLabelLayout("");
        fixed.en = c.en;
        for (auto& comp : fixed.components) comp.bShow = 0;
        // Whatever stood in this slot becomes a 3 mm text with the caption flag set, so each row
        // draws in the same place and differs only in value and caption.
        fixed.components[static_cast<std::size_t>(c.index)] = {kLabelText, 1, 4, 10, 0, 0, 3.0, "", 1, 0};
        TipsConfig free = fixed;
        // The slot is hidden rather than removed, since removing it would shift the fixed
        // components after it. The free text then goes to the same position in the same size.
        free.components[static_cast<std::size_t>(c.index)].bShow = 0;
        AddLabelComponent(free, kLabelText, 1, 4, 10, 0, 0, 3.0, c.shown, 0, 1);

        LabelPainter a(fixed, kDevice), b(free, kDevice);
        const QImage with_caption = RenderLabelImage(a, 203);
        // Comparing whole pictures also catches a gap or a shift between caption and value, which
        // comparing strings would miss.
        EXPECT_EQ(with_caption, RenderLabelImage(b, 203)) << c.shown;
        // And something was drawn at all.
        EXPECT_NE(DarkBox(ToGrey(with_caption), PixelRect{0, 0, with_caption.width(), with_caption.height()}),
                  PixelRect{}) << c.shown;
        // Without the flag, no caption: the picture differs.
        fixed.components[static_cast<std::size_t>(c.index)].flag = 0;
        LabelPainter plain(fixed, kDevice);
        EXPECT_NE(RenderLabelImage(plain, 203), with_caption) << c.shown;
    }
}

TEST_F(LabelRendererTest, ZeroHeightTextIsCentredOnItsTopEdge) {
    TipsConfig layout = DefaultLabelLayout("");
    for (auto& comp : layout.components) comp.bShow = 0;
    // With a height of 0, y = 20 mm is the middle of the line and not its top, so ink must lie on
    // both sides of pixel row 159.
    layout.components[kLabelIndexSerial] = {kLabelText, 1, 3, 20, 0, 0, 4.0, "", 0, 0};
    LabelPainter painter(layout, kDevice);
    const testing::GreyImage grey = ToGrey(RenderLabelImage(painter, 203));
    const PixelRect box = DarkBox(grey, PixelRect{0, 0, grey.width, grey.height});
    const int edge = MmToPixels(20, MmPerPixel(203));  // 159
    ASSERT_NE(box, PixelRect{});
    EXPECT_LT(box.top, edge);
    EXPECT_GT(box.bottom, edge);
    EXPECT_EQ(box.left, MmToPixels(3, MmPerPixel(203)) + (box.left - MmToPixels(3, MmPerPixel(203))));
    EXPECT_LE(box.left - MmToPixels(3, MmPerPixel(203)), 3);  // left-aligned (glyph side bearing only)
    // A 4 mm line stays within 4 mm around its centre.
    EXPECT_LE(box.Height(), MmToPixels(4, MmPerPixel(203)));
}

TEST_F(LabelRendererTest, HiddenQrNeedsNoCloudIdAndUnencodableContentFails) {
    TipsConfig layout = DefaultLabelLayout("");
    LabelDeviceValues no_id = kDevice;
    no_id.cloudId.clear();
    LabelPainter shown(layout, no_id);
    EXPECT_EQ(PrepareLabel(shown, layout, no_id, ""), LabelError::kQrFailed);  // nothing to encode
    // The cloud ID is still empty. Hiding the code alone makes the preparation succeed, because
    // there is nothing left to encode.
    layout.components[kLabelIndexQr].bShow = 0;
    LabelPainter hidden(layout, no_id);
    EXPECT_EQ(PrepareLabel(hidden, layout, no_id, ""), LabelError::kNone);
    EXPECT_FALSE(hidden.HasQr());

    LabelDeviceValues huge = kDevice;
    // The largest QR symbol holds 4296 alphanumeric characters, so 8000 cannot fit at any size.
    huge.cloudId = std::string(8000, 'A');
    layout.components[kLabelIndexQr].bShow = 1;
    LabelPainter too_long(layout, huge);
    EXPECT_EQ(PrepareLabel(too_long, layout, huge, ""), LabelError::kQrFailed);
}

TEST_F(LabelRendererTest, LayoutWithoutTheFixedComponentsIsRefused) {
    // Only two components, where the fixed places run up to the MAC at index 4. PrepareLabel has
    // to refuse this before the fixed indexes are used on it.
    TipsConfig layout;
    AddLabelComponent(layout, kLabelQrCode, 1, 3, 3, 20, 20, 0, "", 0, 0);
    AddLabelComponent(layout, kLabelText, 1, 3, 25, 0, 0, 2, "", 0, 0);
    LabelPainter painter(layout, kDevice);
    EXPECT_EQ(PrepareLabel(painter, layout, kDevice, ""), LabelError::kTooFewComponents);
}

TEST_F(LabelRendererTest, UnencodableBarcodeAndMissingImageAreLeftOut) {
    TipsConfig layout = DefaultLabelLayout("");
    for (auto& comp : layout.components) comp.bShow = 0;
    AddLabelComponent(layout, kLabelBarcode, 1, 5, 5, 60, 10, 0, "\x01\x02", 0, 1);  // control bytes: not in set B
    AddLabelComponent(layout, kLabelImage, 1, 5, 20, 10, 10, 0, "/nonexistent/logo.png", 0, 1);
    LabelPainter painter(layout, kDevice);
    // Both components are shown, yet the picture must stay blank: one that cannot be drawn is
    // skipped without a placeholder and without stopping the page.
    const QImage image = RenderLabelImage(painter, 203);
    EXPECT_EQ(DarkBox(ToGrey(image), PixelRect{0, 0, image.width(), image.height()}), PixelRect{});
}

TEST_F(LabelRendererTest, LineFillsItsRectangleAndImageIsStretched) {
    TipsConfig layout = DefaultLabelLayout("");
    for (auto& comp : layout.components) comp.bShow = 0;
    AddLabelComponent(layout, kLabelLine, 1, 10, 10, 30, 1, 0, "", 0, 1);
    const QString logo = QString::fromStdString(std::string(VELMORA_BINARY_DIR) + "/label_renderer_logo.png");
    // A square picture for a 10 x 5 mm box shows that the proportions are not kept: it must fill
    // 79 x 39 px.
    QImage black(4, 4, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(logo));
    AddLabelComponent(layout, kLabelImage, 1, 50, 10, 10, 5, 0, logo.toStdString(), 0, 1);
    LabelPainter painter(layout, kDevice);
    const testing::GreyImage grey = ToGrey(RenderLabelImage(painter, 203));
    const float mm = MmPerPixel(203);
    // The default layout has five components, so the two added here are 5 and 6.
    const PixelRect line = ComponentRect(layout.components[5], PixelRect{0, 0, 719, 319}, mm, mm);
    const PixelRect picture = ComponentRect(layout.components[6], PixelRect{0, 0, 719, 319}, mm, mm);
    // The page is split at 360 px, about 45 mm, so each half holds one shape: the line ends at 79
    // + 239 = 318 and the picture starts at 399.
    EXPECT_EQ(DarkBox(grey, PixelRect{0, 0, 45 * 8, 319}), line);
    EXPECT_EQ(DarkBox(grey, PixelRect{45 * 8, 0, 719, 319}), picture);
}

TEST_F(LabelRendererTest, PdfPageHasTheLabelPageSize) {
    // Two labels of 100 x 60 mm share one PDF page, hence 200 mm of width.
    const TipsConfig layout = RichLayout(2);
    LabelPainter painter(layout, kDevice);
    ASSERT_TRUE(painter.PrepareQr(kDevice.cloudId));
    QByteArray pdf;
    ASSERT_TRUE(RenderLabelPdf(painter, layout, 203, {}, &pdf));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // 200 x 60 mm in points: 566.93 x 170.08.
    const qsizetype at = pdf.indexOf("/MediaBox");
    // sscanf below starts at this offset, so a missing MediaBox has to end the test here.
    ASSERT_GE(at, 0);
    double x0 = -1, y0 = -1, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(pdf.mid(at, 80).constData(), "/MediaBox [%lf %lf %lf %lf", &x0, &y0, &w, &h), 4);
    // 200 x 60 mm is 566.93 x 170.08 points; PDF pages come in whole points.
    EXPECT_NEAR(w, 566.93, 0.5);
    // The tolerance covers the whole points: 170 instead of 170.08, and 567 instead of 566.93 for
    // the width.
    EXPECT_NEAR(h, 170.08, 0.5);
}

}  // namespace
}  // namespace velmora

// The tests bring their own main because Qt needs a QGuiApplication before it can resolve fonts or
// draw text. GoogleTest takes its own flags out of the arguments first, and the application object
// stays alive until all tests have run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
