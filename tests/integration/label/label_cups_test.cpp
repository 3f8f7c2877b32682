// Printing labels through a private CUPS: one job per row, each job's PDF rasterised and decoded
// to the device values; a stopped or rejecting queue, no default printer and no cupsd each give
// their line and -2 with nothing printed.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <optional>

#include "cups_sandbox.h"
#include "label_geometry.h"
#include "label_images.h"
#include "label_outputs.h"
#include "label_print_step.h"
#include "step_fixture.h"

namespace velmora {
namespace {

using testing::CupsSandbox;
using testing::FakeRun;
using testing::ReadBoth;
using testing::Symbology;

const LabelValues kValues{"VLMA-120034-KXRTE", "EF0123456789ABCD", "8986011234567890123", "A1:B2:C3:D4:E5:F6"};
const std::string kTitle = "打印标签";

// Two labels side by side; the serial number as a barcode beside the QR code.
TipsConfig TwoColumnLayout(int rows) {
    TipsConfig l = DefaultLabelLayout("");
    l.width = 90;
    l.height = 40;
    l.num = 2;
    l.row = rows;
    l.components[kLabelIndexSerial] = {kLabelBarcode, 1, 26, 3, 60, 12, 0, "", 1, 0};
    l.components[kLabelIndexDate].y = 30;
    l.components[kLabelIndexSim].y = 34;
    return l;
}

// Every QR code and serial barcode of the page decodes to the device's values.
void ExpectDecodes(const QImage& page, const TipsConfig& layout, int dpi, const std::string& cloud_id,
                   const std::string& serial) {
    ASSERT_FALSE(page.isNull());
    const testing::GreyImage grey = testing::ToGrey(page);
    const float mm = MmPerPixel(dpi);
    for (int column = 0; column < layout.num; ++column) {
        const PixelRect label = LabelRectOnPage(layout, column, mm, mm);
        const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], label, mm, mm);
        std::string why;
        EXPECT_EQ(ReadBoth(testing::Crop(grey, qr, MmToPixels(2, mm)), Symbology::kQr, &why).value_or("?"), cloud_id)
            << "column " << column << ": " << why;
        if (layout.components[kLabelIndexSerial].type != kLabelBarcode) continue;
        const _TIP_LABEL_PARAM& bar = layout.components[kLabelIndexSerial];
        PixelRect bars = ComponentRect(bar, label, mm, mm);
        bars.bottom = bars.top + BarcodeSplit(bar, bars, mm).barHeight;
        EXPECT_EQ(ReadBoth(testing::Crop(grey, bars, MmToPixels(2, mm)), Symbology::kCode128, &why).value_or("?"),
                  serial)
            << "column " << column << ": " << why;
    }
}

class LabelCupsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sandbox = new CupsSandbox();
        ASSERT_TRUE(sandbox->ok()) << sandbox->log;
        // The velmora program started by the tests finds the same server.
        ::setenv("CUPS_SERVER", sandbox->socket().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sandbox, nullptr);
        ASSERT_TRUE(sandbox->ok());
        cupsSetServer(sandbox->socket().c_str());
        sandbox->Admin("cupsenable");
        sandbox->Admin("cupsaccept");
        sandbox->ClearJobs();
        run.cfg.devType = 0;
    }

    std::optional<int> Print(const TipsConfig& layout, const LabelValues& values = kValues) {
        std::optional<int> result;
        printer.PrintDeviceLabel(layout, values, [&](int r) { result = r; });
        run.clock.runPosted();
        return result;
    }

    static CupsSandbox* sandbox;
    FakeRun run;
    std::unique_ptr<LabelOutput> output = MakeCupsLabelOutput();
    DeviceLabelPrinter printer{run, *output, [] { return std::string("https://app.example/get"); }};
};

CupsSandbox* LabelCupsTest::sandbox = nullptr;

TEST_F(LabelCupsTest, PrintDeviceLabelSendsOneJobPerRowThatDecodesToTheDevice) {
    const TipsConfig layout = TwoColumnLayout(2);
    EXPECT_EQ(Print(layout), 0) << run.Dump();
    EXPECT_TRUE(run.HasLine(kTitle, "成功", InfoKind::Pass)) << run.Dump();
    const std::vector<std::string> jobs = sandbox->WaitForJobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    for (const std::string& job : jobs) {
        SCOPED_TRACE(job);
        // The queue announces 203 dpi: the page was drawn in its pixels.
        ExpectDecodes(testing::RasterisePdf(job, 203), layout, 203, kValues.cloudId, kValues.serial);
    }
}

TEST_F(LabelCupsTest, CommandPrintsOneJobPerRow) {
    const std::string ws = sandbox->dir + "/workspace";
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
    const std::string layout_path = ws + "/Data/TestForm/Cam_printFrom.xml";
    TipsConfig layout;
    InitLabelLayout(layout);
    ASSERT_TRUE(LoadLabelLayout(layout, layout_path));
    layout.row = 3;
    ASSERT_TRUE(SaveLabelLayout(layout, layout_path));

    const testing::CommandResult r = testing::RunCommand(
        velmora + " label print Cam --workspace " + ws + " --printer label --cloud-id CLOUD-7788 --serial EF77");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("printed 3 label pages on label"), std::string::npos) << r.out;
    const std::vector<std::string> jobs = sandbox->WaitForJobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    // The default layout's serial line is centred on the QR code's bottom edge and its ink
    // reaches into the symbol, which zbar does not forgive; zxing reads it.
    const QImage page = testing::RasterisePdf(jobs[0], 203);
    ASSERT_FALSE(page.isNull());
    const float mm = MmPerPixel(203);
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
    const testing::GreyImage grey = testing::ToGrey(page);
    const auto read = testing::ReadWithZxing(testing::Crop(grey, qr, 16), Symbology::kQr);
    EXPECT_EQ(read.value_or("?"), "CLOUD-7788");
}

struct QueueFault {
    const char* name;
    const char* admin;  // command run against the queue
    std::string line;
    std::string message;  // what the command says
};

TEST_F(LabelCupsTest, StoppedOrRejectingQueueIsReportedAndNothingPrinted) {
    const QueueFault faults[] = {
        {"stopped", "cupsdisable", "失败打印机已暂停", "queue label is stopped"},
        {"rejecting", "cupsreject", "失败打印机不接受打印任务", "queue label is not accepting jobs"},
    };
    for (const QueueFault& f : faults) {
        SCOPED_TRACE(f.name);
        SetUp();
        run.lines.clear();
        ASSERT_EQ(sandbox->Admin(f.admin).exit_code, 0);
        EXPECT_EQ(Print(TwoColumnLayout(1)), -2);
        EXPECT_TRUE(run.HasLine(kTitle, f.line, InfoKind::Fail)) << run.Dump();
        for (const testing::Line& l : run.lines) EXPECT_NE(l.text, "打印完成");

        const std::string ws = sandbox->dir + "/workspace-" + f.name;
        const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
        ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
        const testing::CommandResult r =
            testing::RunCommand(velmora + " label print Cam --workspace " + ws + " --printer default");
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.out.find(f.message), std::string::npos) << r.out;
    }
    // Nothing waits in the queue either: CUPS accepts jobs for a stopped queue, we never sent one.
    sandbox->Admin("cupsenable");
    sandbox->Admin("cupsaccept");
    EXPECT_EQ(testing::RunCommand("lpstat -h " + sandbox->socket() + " -o").out, "");
    EXPECT_TRUE(sandbox->Jobs().empty());
}

TEST_F(LabelCupsTest, NoDefaultPrinterHasItsOwnLine) {
    CupsSandbox without_default(false);
    ASSERT_TRUE(without_default.ok()) << without_default.log;
    cupsSetServer(without_default.socket().c_str());
    EXPECT_EQ(Print(TwoColumnLayout(1)), -2);
    EXPECT_TRUE(run.HasLine(kTitle, "失败未找到打印机", InfoKind::Fail)) << run.Dump();
    EXPECT_FALSE(run.HasLine(kTitle, "失败生成二维码失败请重试", InfoKind::Fail)) << run.Dump();
    EXPECT_TRUE(without_default.Jobs().empty());
}

TEST_F(LabelCupsTest, NoCupsdIsReported) {
    CupsSandbox stopped;
    ASSERT_TRUE(stopped.ok()) << stopped.log;
    stopped.Stop();
    cupsSetServer(stopped.socket().c_str());
    EXPECT_EQ(Print(TwoColumnLayout(1)), -2);
    EXPECT_TRUE(run.HasLine(kTitle, "失败打印服务未运行", InfoKind::Fail)) << run.Dump();
}

// Without a printer: the same label as PNG at a chosen resolution and as PDF.
TEST(LabelFileCommandTest, PngAndPdfCarryTheGivenValues) {
    char folder[] = "/tmp/velmora-label-files-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    const std::string ws = dir + "/workspace";
    ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
    TipsConfig layout;
    InitLabelLayout(layout);
    const std::string layout_path = ws + "/Data/TestForm/Cam_printFrom.xml";
    ASSERT_TRUE(LoadLabelLayout(layout, layout_path));
    // The serial number as a barcode, clear of the QR code.
    layout.components[kLabelIndexSerial] = {kLabelBarcode, 1, 26, 3, 60, 12, 0, "", 1, 0};
    ASSERT_TRUE(SaveLabelLayout(layout, layout_path));

    struct Case {
        std::string option;
        int dpi;
    };
    for (const Case& c : {Case{"--png " + dir + "/label.png --dpi 300", 300}, Case{"--png " + dir + "/label.png", 203},
                          Case{"--pdf " + dir + "/label.pdf --dpi 300", 300}}) {
        SCOPED_TRACE(c.option);
        const testing::CommandResult r = testing::RunCommand(velmora + " label print Cam --workspace " + ws +
                                                             " --cloud-id FILE-ID-42 --serial EF4242 " + c.option);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const bool pdf = c.option.rfind("--pdf", 0) == 0;
        const QImage page = pdf ? testing::RasterisePdf(dir + "/label.pdf", c.dpi)
                                : QImage(QString::fromStdString(dir + "/label.png"));
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.width(), MmToPixels(90, MmPerPixel(c.dpi)) + (pdf ? 1 : 0)) << "a whole page of 90 mm";
        ExpectDecodes(page, layout, c.dpi, "FILE-ID-42", "EF4242");
    }
    // A file that cannot be written is a failure, not a success.
    const testing::CommandResult r =
        testing::RunCommand(velmora + " label print Cam --workspace " + ws + " --png " + dir + "/missing/label.png");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("velmora label print: "), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
