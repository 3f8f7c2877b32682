// Labels through the label printer drivers that CUPS ships (rastertolabel: Zebra ZPL and EPL2,
// DYMO) in the private CUPS. What the driver would send the printer is read back into the
// printer's dots, and the codes on it are decoded with zbar and ZXing: their values, one module width
// across each symbol, and the refusal of media that cannot hold the label.
#include <gtest/gtest.h>

#include <QTransform>

#include <fstream>
#include <set>
#include <sstream>

#include "cups_sandbox.h"
#include "label/label_geometry.h"
#include "label/label_layout.h"
#include "label/print/label_outputs.h"
#include "label/print/label_renderer.h"
#include "label_images.h"
#include "printer_language.h"

namespace velmora {
namespace {

using testing::CupsSandbox;
using testing::ReadBoth;
using testing::Symbology;

const LabelDeviceValues kDevice{"VLMA-120034-KXRTE", "EF0123456789ABCD", "8986011234567890123", "A1:B2:C3:D4:E5:F6"};

// The factory default with the serial number as a barcode beside the QR code.
TipsConfig DefaultWithSerialBarcode() {
    TipsConfig l = DefaultLabelLayout("");
    l.components[kLabelIndexSerial] = {kLabelBarcode, 1, 26, 3, 60, 12, 0, "", 1, 0};
    return l;
}

enum class Language { kZpl, kEpl, kDymo, kOwnZpl };

struct DriverCase {
    const char* queue;
    const char* model;
    std::vector<std::string> options;
    Language language;
    TipsConfig layout;
    int dpi;       // the resolution the label is drawn at
    bool rotated;  // the label goes onto the media turned
    int dpiSetting = 0;  // deploy.ini's LabelDpi (0: the queue's)
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every run across the row is a whole number of modules of `dots`.
std::set<int> Remainders(const QImage& grey, int y, const PixelRect& ink, int dots) {
    std::set<int> out;
    for (int run : testing::RunLengths(grey, y, ink.left, ink.right)) out.insert(run % dots);
    return out;
}

class LabelDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sandbox = new CupsSandbox();
        ASSERT_TRUE(sandbox->ok()) << sandbox->log;
    }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sandbox, nullptr);
        cupsSetServer(sandbox->socket().c_str());
        SetLabelDateSourceForTesting([] { return std::string("2026-12-15"); });
    }
    void TearDown() override { SetLabelDateSourceForTesting({}); }
    static CupsSandbox* sandbox;
};
CupsSandbox* LabelDriverTest::sandbox = nullptr;

TEST_F(LabelDriverTest, ZplAndDymoPrintersGetLabelsThatDecodeInWholeDots) {
    const DriverCase cases[] = {
        {"zpl203", "drv:///sample.drv/zebra.ppd", {}, Language::kZpl, DefaultWithSerialBarcode(), 203, false},
        {"zpl300", "drv:///sample.drv/zebra.ppd", {"Resolution=300dpi"}, Language::kZpl, DefaultWithSerialBarcode(), 300, false},
        {"zpl600", "drv:///sample.drv/zebra.ppd", {"Resolution=600dpi"}, Language::kZpl, DefaultLabelLayout(""), 600, false},
        {"epl203", "drv:///sample.drv/zebraep2.ppd", {}, Language::kEpl, DefaultWithSerialBarcode(), 203, false},
        // DYMO's 2.25 x 4 in shipping label holds the 90 x 40 mm label only turned.
        {"dymo", "drv:///sample.drv/dymo.ppd", {"PageSize=w162h288"}, Language::kDymo, DefaultWithSerialBarcode(), 300, true},
        // ZPL the station writes itself, sent raw: on a Zebra queue at the queue's 300 dpi, and on
        // a queue without a driver at the 600 dpi deploy.ini gives.
        {"own_zpl300", "drv:///sample.drv/zebra.ppd", {"Resolution=300dpi"}, Language::kOwnZpl,
         DefaultWithSerialBarcode(), 300, false},
        {"own_zpl600", "raw", {}, Language::kOwnZpl, DefaultWithSerialBarcode(), 600, false, 600},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.queue);
        const testing::CommandResult added = sandbox->AddDriverQueue(c.queue, c.model, c.options);
        ASSERT_EQ(added.exit_code, 0) << added.out;
        const LabelDelivery d =
            MakeCupsLabelOutput(c.queue, std::chrono::seconds(60),
                                c.language == Language::kOwnZpl ? LabelLanguage::kZpl : LabelLanguage::kPdf, c.dpiSetting)
                ->Deliver(c.layout, kDevice, "", {});
        ASSERT_TRUE(d.ok()) << LabelDeliveryText(d) << ": " << d.detail;
        EXPECT_EQ(d.dpi, c.dpi);
        EXPECT_EQ(d.rotated, c.rotated);
        const std::vector<std::string> jobs = sandbox->DriverJobs(c.queue);
        ASSERT_EQ(jobs.size(), 1u);
        std::string why;
        const std::string data = ReadAll(jobs[0]);
        QImage dots = c.language == Language::kZpl    ? testing::ReadZplDownloadedGraphic(data, &why)
                      : c.language == Language::kEpl  ? testing::ReadEplGraphics(data, &why)
                      : c.language == Language::kDymo ? testing::ReadDymoRaster(data, &why)
                                                      : testing::ReadZplFieldGraphics(data, &why);
        ASSERT_FALSE(dots.isNull()) << why;
        if (c.rotated) dots = dots.transformed(QTransform().rotate(-90));
        const testing::GreyImage grey = testing::ToGrey(dots);

        // The codes the station drew, where it drew them; the driver's picture starts at the
        // printable area, so look around each box.
        LabelPainter painter(c.layout, kDevice);
        ASSERT_EQ(PrepareLabel(painter, c.layout, kDevice, ""), LabelError::kNone);
        const float mm = MmPerPixel(c.dpi);
        const int slack = MmToPixels(1.5, mm);
        // Turned a quarter onto the media, the label's top edge ran along the printable width's
        // far side: turned back, it sits that much lower than the picture's top.
        const int shift = c.rotated ? dots.height() - painter.PageRect(mm, mm).Height() : 0;
        for (const LabelSymbol& s : painter.Symbols(mm, mm)) {
            SCOPED_TRACE("component " + std::to_string(s.index));
            const PixelRect around{std::max(0, s.box.left - slack), std::max(0, s.box.top + shift - slack),
                                   s.box.right + slack, s.box.bottom + shift + slack};
            const bool qr = s.kind == LabelSymbol::Kind::kQr;
            EXPECT_EQ(ReadBoth(testing::Crop(grey, around, 0), qr ? Symbology::kQr : Symbology::kCode128, &why)
                          .value_or("(unreadable)"),
                      s.value)
                << why;
            ASSERT_GE(s.moduleDots, 2);
            PixelRect ink = testing::DarkBox(grey, around);
            if (!qr) ink.bottom = ink.top + 5;  // the bars, not the line under them
            ASSERT_GT(ink.Width(), 0);
            EXPECT_EQ(ink.Width() % s.moduleDots, 0) << ink.Width() << " px";
            EXPECT_EQ(Remainders(dots, qr ? (ink.top + ink.bottom) / 2 : ink.top + 2, ink, s.moduleDots),
                      std::set<int>{0});
        }
    }
}

// The document format CUPS recorded for the newest job of `queue`.
std::string LastJobFormat(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::string format;
    int newest = 0;
    for (int i = 0; i < n; ++i) {
        if (jobs[i].id > newest && jobs[i].format != nullptr) {
            newest = jobs[i].id;
            format = jobs[i].format;
        }
    }
    cupsFreeJobs(n, jobs);
    return format;
}

// What the driver sent for the newest job of `queue`, in the printer's dots, turned back when
// the label went on turned.
QImage DriverDots(const CupsSandbox& sandbox, const std::string& queue, Language language, bool rotated,
                  std::string* why) {
    const std::vector<std::string> jobs = sandbox.DriverJobs(queue);
    if (jobs.empty()) {
        *why = "no job reached the printer";
        return {};
    }
    const std::string data = ReadAll(jobs.back());
    QImage dots = language == Language::kZpl   ? testing::ReadZplDownloadedGraphic(data, why)
                  : language == Language::kEpl ? testing::ReadEplGraphics(data, why)
                                               : testing::ReadDymoRaster(data, why);
    if (rotated && !dots.isNull()) dots = dots.transformed(QTransform().rotate(-90));
    return dots.convertToFormat(QImage::Format_Grayscale8);
}

// Dots of `area` in `a` that differ from the dots (dx, dy) further on in `b`; beyond a picture's
// edge it is light.
int DotsThatDiffer(const QImage& a, const QImage& b, const PixelRect& area, QPoint offset = {}) {
    auto dark = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.constScanLine(y)[x] < 128;
    };
    int differ = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            differ += dark(a, x, y) != dark(b, x + offset.x(), y + offset.y());
    return differ;
}

// Where `b` has `a`'s picture: the PDF path keeps the page a whole dot clear of the margins, the
// raster starts at the printable area's first dot, so they may lie a dot apart.
QPoint Alignment(const QImage& a, const QImage& b) {
    const PixelRect all{0, 0, a.width(), a.height()};
    QPoint best;
    int fewest = DotsThatDiffer(a, b, all);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (const int n = DotsThatDiffer(a, b, all, QPoint(dx, dy)); n < fewest) fewest = n, best = QPoint(dx, dy);
    return best;
}

int DarkDots(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += image.constScanLine(y)[x] < 128;
    return dark;
}

// A queue whose driver reads CUPS raster is sent the page as raster, which CUPS hands to the
// driver as it is; the printer gets the station's page dot for dot, and the label it got from the
// PDF (LabelLanguage=pdf-only). A queue that takes PDF, and a raw one, are sent PDF.
TEST_F(LabelDriverTest, DriverQueuesAreSentRasterAndPrintTheLabelThePdfGives) {
    const TipsConfig layout = DefaultWithSerialBarcode();
    const DriverCase cases[] = {
        {"same_zpl203", "drv:///sample.drv/zebra.ppd", {}, Language::kZpl, layout, 203, false},
        {"same_zpl300", "drv:///sample.drv/zebra.ppd", {"Resolution=300dpi"}, Language::kZpl, layout, 300, false},
        {"same_epl203", "drv:///sample.drv/zebraep2.ppd", {}, Language::kEpl, layout, 203, false},
        {"same_dymo", "drv:///sample.drv/dymo.ppd", {"PageSize=w162h288"}, Language::kDymo, layout, 300, true},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.queue);
        const testing::CommandResult added = sandbox->AddDriverQueue(c.queue, c.model, c.options);
        ASSERT_EQ(added.exit_code, 0) << added.out;
        std::string why;
        const LabelDelivery raster =
            MakeCupsLabelOutput(c.queue, std::chrono::seconds(60), LabelLanguage::kPdf, 0)->Deliver(layout, kDevice, "", {});
        ASSERT_TRUE(raster.ok()) << LabelDeliveryText(raster) << ": " << raster.detail;
        EXPECT_EQ(raster.format, "application/vnd.cups-raster");
        EXPECT_EQ(raster.dpi, c.dpi);
        EXPECT_EQ(LastJobFormat(c.queue), "application/vnd.cups-raster");
        const QImage from_raster = DriverDots(*sandbox, c.queue, c.language, c.rotated, &why);
        ASSERT_FALSE(from_raster.isNull()) << why;

        const LabelDelivery pdf = MakeCupsLabelOutput(c.queue, std::chrono::seconds(60), LabelLanguage::kPdfOnly, 0)
                                      ->Deliver(layout, kDevice, "", {});
        ASSERT_TRUE(pdf.ok()) << LabelDeliveryText(pdf) << ": " << pdf.detail;
        EXPECT_EQ(pdf.format, "application/pdf");
        EXPECT_EQ(LastJobFormat(c.queue), "application/pdf");
        const QImage from_pdf = DriverDots(*sandbox, c.queue, c.language, c.rotated, &why);
        ASSERT_FALSE(from_pdf.isNull()) << why;

        // The printer gets the page the station drew and read back, dot for dot.
        LabelPainter painter(layout, kDevice);
        ASSERT_EQ(PrepareLabel(painter, layout, kDevice, ""), LabelError::kNone);
        const float mm = MmPerPixel(raster.dpi);
        const QImage drawn = RenderLabelImage(painter, raster.dpi).convertToFormat(QImage::Format_Grayscale8);
        // Turned onto the media and back, the page lies at the bottom of the driver's picture.
        const QPoint at(0, c.rotated ? from_raster.height() - drawn.height() : 0);
        EXPECT_EQ(DotsThatDiffer(drawn, from_raster, PixelRect{0, 0, drawn.width(), drawn.height()}, at), 0);
        EXPECT_EQ(DarkDots(from_raster), DarkDots(drawn));

        // Through the PDF the same label comes, give or take a dot of margin rounding and the
        // odd dot the PDF rasteriser sets otherwise (a seam between two modules, a glyph's edge).
        const QPoint offset = Alignment(from_raster, from_pdf);
        EXPECT_LE(std::abs(offset.x()) + std::abs(offset.y()), 2) << offset.x() << "," << offset.y();
        for (const LabelSymbol& s : painter.Symbols(mm, mm)) {
            SCOPED_TRACE("component " + std::to_string(s.index));
            // A QR code's modules, a barcode's bars with their quiet zones (not the line under them).
            PixelRect area{s.scanArea.left, s.box.top + at.y(), s.scanArea.right, s.box.bottom + at.y()};
            if (s.kind == LabelSymbol::Kind::kCode128)
                area.bottom = area.top + BarcodeSplit(layout.components[s.index], s.box, mm).barHeight;
            EXPECT_LE(DotsThatDiffer(from_raster, from_pdf, area, offset), area.Width() * area.Height() / 1000);
        }
        const PixelRect all{0, 0, std::max(from_raster.width(), from_pdf.width()),
                            std::max(from_raster.height(), from_pdf.height())};
        const int dark = DarkDots(from_pdf);
        const int differ = DotsThatDiffer(from_raster, from_pdf, all, offset);
        EXPECT_GT(dark, 0);
        EXPECT_LE(differ, dark / 20) << differ << " of " << dark << " dark dots differ";
    }

    // The sandbox's own queue takes PDF as it is; a raw queue has no driver to read raster.
    for (const char* queue : {"label", "same_raw"}) {
        SCOPED_TRACE(queue);
        if (std::string(queue) != "label") {
            ASSERT_EQ(sandbox->AddDriverQueue(queue, "raw").exit_code, 0);
        }
        const LabelDelivery d = MakeCupsLabelOutput(queue, std::chrono::seconds(60))->Deliver(layout, kDevice, "", {});
        ASSERT_TRUE(d.ok()) << LabelDeliveryText(d) << ": " << d.detail;
        EXPECT_EQ(d.format, "application/pdf");
        EXPECT_EQ(LastJobFormat(queue), "application/pdf");
    }
}

// `label print --zpl FILE` writes what a Zebra printer at --dpi is sent: a ZPL label whose
// picture is the page the station drew, dot for dot.
TEST_F(LabelDriverTest, ZplFileIsThePageInThePrintersDots) {
    SetLabelDateSourceForTesting({});  // the command prints today's date; so does the page drawn here
    const std::string ws = sandbox->dir + "/workspace-zpl";
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
    const std::string file = sandbox->dir + "/label.zpl";
    const testing::CommandResult r = testing::RunCommand(velmora + " label print Cam --workspace " + ws +
                                                         " --zpl " + file + " --dpi 300 --cloud-id CLOUD-7788");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string why;
    const QImage zpl = testing::ReadZplFieldGraphics(ReadAll(file), &why);
    ASSERT_FALSE(zpl.isNull()) << why;
    TipsConfig layout;
    InitLabelLayout(layout);
    ASSERT_TRUE(LoadLabelLayout(layout, ws + "/Data/TestForm/Cam_printFrom.xml"));
    LabelDeviceValues values{"CLOUD-7788", std::string(kLabelSampleSerial), std::string(kLabelSampleSim),
                             std::string(kLabelSampleMac)};
    LabelPainter painter(layout, values);
    ASSERT_EQ(PrepareLabel(painter, layout, values, ""), LabelError::kNone);
    const QImage drawn = RenderLabelImage(painter, 300).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(zpl.size(), drawn.size());
    int differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) differ += (zpl.constScanLine(y)[x] < 128) != (drawn.constScanLine(y)[x] < 128);
    EXPECT_EQ(differ, 0);
    const float mm = MmPerPixel(300);
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
    EXPECT_EQ(ReadBoth(testing::Crop(testing::ToGrey(zpl), qr, 0), Symbology::kQr, &why).value_or("?"), "CLOUD-7788")
        << why;
}

// deploy.ini's LabelLanguage=zpl and LabelDpi: the station's prints go out as our ZPL at that
// resolution; an unknown language or resolution prints as before (PDF, the queue's dots).
TEST_F(LabelDriverTest, DeployIniChoosesZplAndTheResolution) {
    struct Case {
        const char* queue;
        const char* language;
        const char* dpi;
        bool zpl;
        int width;  // of the 90 mm label, in dots
    };
    const Case cases[] = {
        {"deploy_zpl", "zpl", "300", true, 1062},
        {"deploy_pdf", "pdf", "0", false, 0},
        {"deploy_odd", "epl", "5000", false, 0},
    };
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        ASSERT_EQ(sandbox->AddDriverQueue(c.queue, "raw").exit_code, 0);
        const std::string ws = sandbox->dir + "/workspace-" + c.queue;
        ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
        {
            const std::string path = ws + "/Data/deploy.ini";
            const bool fresh = !std::filesystem::exists(path);
            std::ofstream ini(path, std::ios::app);
            if (fresh) ini << "[Deploy]\r\n";
            ini << "LabelLanguage=" << c.language << "\r\nLabelDpi=" << c.dpi << "\r\n";
        }
        const testing::CommandResult r = testing::RunCommand("CUPS_SERVER=" + sandbox->socket() + " " + velmora +
                                                             " label print Cam --workspace " + ws + " --printer " + c.queue);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::vector<std::string> jobs = sandbox->DriverJobs(c.queue);
        ASSERT_EQ(jobs.size(), 1u);
        const std::string data = ReadAll(jobs[0]);
        EXPECT_EQ(data.rfind("^XA", 0) == 0, c.zpl);
        EXPECT_EQ(data.rfind("%PDF", 0) == 0, !c.zpl);
        if (!c.zpl) continue;
        std::string why;
        const QImage zpl = testing::ReadZplFieldGraphics(data, &why);
        ASSERT_FALSE(zpl.isNull()) << why;
        EXPECT_EQ(zpl.width(), c.width);
    }
}

TEST_F(LabelDriverTest, MediaThatCannotHoldTheLabelIsRefusedBeforeAnythingIsSent) {
    // DYMO's default 28.6 x 88.9 mm address label: 90 x 40 mm fits neither way round.
    const testing::CommandResult added = sandbox->AddDriverQueue("dymo_address", "drv:///sample.drv/dymo.ppd");
    ASSERT_EQ(added.exit_code, 0) << added.out;
    const LabelDelivery d =
        MakeCupsLabelOutput("dymo_address", std::chrono::seconds(60))->Deliver(DefaultLabelLayout(""), kDevice, "", {});
    EXPECT_EQ(d.error, LabelError::kMediaMismatch);
    EXPECT_EQ(LabelDeliveryText(d), "标签 90×40 mm 与打印机纸张 28.6×88.9 mm 不符");
    EXPECT_EQ(d.jobs, 0);
    EXPECT_TRUE(sandbox->DriverJobs("dymo_address").empty());
    EXPECT_EQ(testing::RunCommand("lpstat -h " + sandbox->socket() + " -o dymo_address").out, "");

    // The command says so and fails.
    const std::string ws = sandbox->dir + "/workspace-dymo";
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
    const testing::CommandResult r = testing::RunCommand("CUPS_SERVER=" + sandbox->socket() + " " + velmora +
                                                         " label print Cam --workspace " + ws + " --printer dymo_address");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // In the workspace's language: both sizes, as the operator's line gives them.
    EXPECT_NE(r.out.find("90×40 mm"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("28.6×88.9 mm"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora
