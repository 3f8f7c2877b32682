// The station's print stage end to end: `velmora --headless --test SERIAL` on a template with
// automatic printing tests a camsim camera and its label arrives in a private CUPS, decoding to
// the camera's cloud ID and serial number; without CUPS the run says so and never "打印完成".
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "cups_sandbox.h"
#include "headless_run.h"
#include "label/label_geometry.h"
#include "label_images.h"
#include "label/label_layout.h"

namespace velmora {
namespace {

// The station's default account, so that the camera accepts its login.
const char* kProfile =
    "serial = LBLCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "cloud_id = VMLBL0042\n"
    "video_size = 320x240\n"
    "capabilities = storage_support\n";

using testing::HeadlessRun;

std::string FirstSerial(testing::Camsim& sim) {
    std::istringstream in(sim.control("list"));
    std::string w;
    in >> w >> w;
    return w.substr(0, w.find('@'));
}

// A workspace whose default template prints automatically (no report, no firmware check), with
// the serial number as a barcode on the label, and printing allowed without a dealer login.
TipsConfig PrepareWorkspace(const std::string& ws) {
    std::filesystem::create_directories(ws + "/Data/TestForm");
    std::ofstream(ws + "/Data/TestForm/TestConfig.xml")
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"0\" "
           "enableAutoPrint=\"1\" enableFirmwareVerCheck=\"0\"/><CONFIG_ITEMS count=\"0\"/></TEST_CONFIG>\n";
    std::ofstream(ws + "/Data/config.ini") << "[Config]\r\nNoLoginNoPrint=0\r\n";
    TipsConfig layout = DefaultLabelLayout("");
    layout.components[kLabelIndexSerial] = {kLabelBarcode, 1, 26, 3, 60, 12, 0, "", 1, 0};
    layout.components[kLabelIndexSim].bShow = 0;
    EXPECT_TRUE(SaveLabelLayout(layout, ws + "/Data/TestForm/TestConfig_printFrom.xml"));
    return layout;
}

HeadlessRun TestCamera(testing::Camsim& sim, const std::string& serial, const std::string& ws,
                       const std::string& cups_server) {
    return testing::RunHeadless(testing::HeadlessCommand(sim.discoveryPort(), "CUPS_SERVER=" + cups_server,
                                                         "--workspace " + ws + " --test " + serial + " --test-wait 20"),
                                ws + ".stderr");
}

const std::string kPrint = "打印标签";

TEST(LabelStationTest, TheTestedCamerasLabelArrivesInCupsAndDecodesToItsValues) {
    testing::CupsSandbox cups;
    ASSERT_TRUE(cups.ok()) << cups.log;
    testing::Camsim sim({"--fleet", "1"}, kProfile);
    ASSERT_TRUE(sim.ready());
    const std::string sn = FirstSerial(sim);
    const std::string ws = sim.dir() + "/workspace";
    const TipsConfig layout = PrepareWorkspace(ws);

    const HeadlessRun run = TestCamera(sim, sn, ws, cups.socket());
    EXPECT_EQ(run.exitCode, 0) << run.All();
    EXPECT_EQ(run.Count("plain", kPrint, "开始打印"), 1) << run.All();
    EXPECT_EQ(run.Count("pass", kPrint, "成功"), 1) << run.All();
    EXPECT_EQ(run.Count("pass", kPrint, "打印完成"), 1) << run.All();

    const std::vector<std::string> jobs = cups.WaitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u) << run.All();
    const QImage page = testing::RasterisePdf(jobs[0], 203);
    ASSERT_FALSE(page.isNull());
    const testing::GreyImage grey = testing::ToGrey(page);
    const float mm = MmPerPixel(203);
    const PixelRect label = LabelRectOnPage(layout, 0, mm, mm);
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], label, mm, mm);
    std::string why;
    EXPECT_EQ(testing::ReadBoth(testing::Crop(grey, qr, 16), testing::Symbology::kQr, &why).value_or("?"),
              sim.get(sn, "cloud_id"))
        << why;
    const _TIP_LABEL_PARAM& bar = layout.components[kLabelIndexSerial];
    PixelRect bars = ComponentRect(bar, label, mm, mm);
    bars.bottom = bars.top + BarcodeSplit(bar, bars, mm).barHeight;
    EXPECT_EQ(testing::ReadBoth(testing::Crop(grey, bars, 16), testing::Symbology::kCode128, &why).value_or("?"), sn)
        << why;
}

// A label that did not print fails the camera's run: its record says FAIL with the label as its
// first failure, and the headless run exits 1, whatever stood in the printer's way.
TEST(LabelStationTest, APrinterThatCannotPrintFailsTheRunWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(testing::CupsSandbox&)> fault;  // null: no print service at all
        std::string line;
    };
    const Case cases[] = {
        {"no print service", nullptr, "失败打印服务未运行"},
        {"paused queue", [](testing::CupsSandbox& c) { c.Admin("cupsdisable"); }, "失败打印机已暂停"},
        {"queue rejecting jobs", [](testing::CupsSandbox& c) { c.Admin("cupsreject"); }, "失败打印机不接受打印任务"},
        {"failing backend",
         [](testing::CupsSandbox& c) { c.AddQueue("label", "fault:/fail", "abort-job"); },
         "失败打印机未完成打印任务"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing::CupsSandbox> cups;
        if (c.fault) {
            cups.emplace();
            ASSERT_TRUE(cups->ok()) << cups->log;
            c.fault(*cups);
        }
        testing::Camsim sim({"--fleet", "1"}, kProfile);
        ASSERT_TRUE(sim.ready());
        const std::string sn = FirstSerial(sim);
        const std::string ws = sim.dir() + "/workspace";
        PrepareWorkspace(ws);
        const HeadlessRun run = TestCamera(sim, sn, ws, cups ? cups->socket() : sim.dir() + "/no-cupsd.sock");
        EXPECT_EQ(run.CountContaining("fail", kPrint, c.line), 1) << run.All();
        EXPECT_FALSE(run.Mentions("打印完成")) << run.All();
        // The run still ends as usual, and its verdict is the label's failure.
        EXPECT_EQ(run.Count("pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试"), 1) << run.All();
        const std::optional<RunRecord> record = run.Verdict();
        ASSERT_TRUE(record.has_value()) << run.All();
        EXPECT_EQ(record->outcome, Outcome::Fail) << run.VerdictText();
        ASSERT_TRUE(record->firstFailure.has_value()) << run.VerdictText();
        EXPECT_EQ(record->firstFailure->phase, "label") << run.VerdictText();
        EXPECT_EQ(record->label.state, "failed") << run.VerdictText();
        EXPECT_EQ(run.exitCode, 1) << run.All();
    }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
