// Printing labels through a private CUPS: one job per row, each job's PDF rasterised and decoded
// to the device values; a stopped or rejecting queue, no default printer and no cupsd each give
// their line and -2 with nothing printed. A job CUPS took but the printer did not finish
// (cannot write, aborted, cancelled, queue stopped) is a failure, one still queued when the
// wait ends is not confirmed: never "打印完成".
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cups_sandbox.h"
#include "label/label_geometry.h"
#include "label_images.h"
#include "label/print/label_outputs.h"
#include "run/label_print_step.h"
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
        printer.PrintDeviceLabel(layout, values, [&](const LabelPrintResult& r) { result = r.result; });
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
    // The answer waited for the printer: both pages are out already.
    const std::vector<std::string> jobs = sandbox->Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const std::string& job : jobs) {
        SCOPED_TRACE(job);
        // The queue announces 203 dpi: the page was drawn in its pixels.
        ExpectDecodes(testing::RasterisePdf(job, 203), layout, 203, kValues.cloudId, kValues.serial);
    }
}

// At a station with several sockets each job's title in the queue names the socket and the
// camera, so the queue tells whose label is whose; a one-socket station's jobs keep their
// title. The jobs come in the order they were asked for, one finished before the next.
TEST_F(LabelCupsTest, JobTitlesNameTheSocketAndSerialInTheOrderAsked) {
    const TipsConfig layout = TwoColumnLayout(1);
    const struct { std::optional<int> socket; const char* serial; const char* title; } cases[] = {
        {2, "EF0123456789AB02", "socket 2 EF0123456789AB02"},
        {0, "EF0123456789AB00", "socket 0 EF0123456789AB00"},
        {std::nullopt, "EF0123456789ABCD", "printer"},
    };
    std::vector<int> ids;
    for (const auto& c : cases) {
        run.taggedSocket = c.socket;
        LabelValues values = kValues;
        values.serial = c.serial;
        ASSERT_EQ(Print(layout, values), 0) << run.Dump();
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "label", 0, CUPS_WHICHJOBS_ALL);
        ASSERT_GT(n, 0);
        const cups_job_t* newest = std::max_element(jobs, jobs + n, [](const cups_job_t& a, const cups_job_t& b) {
            return a.id < b.id;
        });
        EXPECT_STREQ(newest->title, c.title);
        // The delivery waited for the printer: the job is done before the next is sent.
        EXPECT_EQ(newest->state, IPP_JSTATE_COMPLETED) << c.title;
        ids.push_back(newest->id);
        cupsFreeJobs(n, jobs);
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(sandbox->Jobs().size(), 3u);
}

// A camera's label that would not scan, or that the printer's media cannot hold, is a failed
// print with the line naming the code or both sizes; nothing reaches the printer.
TEST_F(LabelCupsTest, LabelThatWouldNotScanOrFitIsAFailedPrintAndNothingIsSent) {
    TipsConfig covered = TwoColumnLayout(1);
    AddLabelComponent(covered, kLabelLine, 1, 3, 10, 20, 6, 0, "", 0, 1);  // across the QR code
    ASSERT_EQ(sandbox->AddDriverQueue("dymo_default", "drv:///sample.drv/dymo.ppd").exit_code, 0);
    const std::unique_ptr<LabelOutput> dymo = MakeCupsLabelOutput("dymo_default");
    DeviceLabelPrinter dymo_printer{run, *dymo, [] { return std::string(); }};
    struct Case {
        const char* what;
        DeviceLabelPrinter& printer;
        TipsConfig layout;
        std::string line;
        LabelReason reason;  // what the run record keeps
    };
    const Case cases[] = {
        {"covered QR", printer, covered, "失败二维码“" + kValues.cloudId + "”无法识别，标签未打印", LabelReason::VerifyFailed},
        {"DYMO address label", dymo_printer, DefaultLabelLayout(""), "失败标签 90×40 mm 与打印机纸张 28.6×88.9 mm 不符",
         LabelReason::RefusedMedia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.lines.clear();
        std::optional<LabelPrintResult> result;
        c.printer.PrintDeviceLabel(c.layout, kValues, [&](const LabelPrintResult& r) { result = r; });
        run.clock.runPosted();
        ASSERT_TRUE(result) << run.Dump();
        EXPECT_EQ(result->result, -2) << run.Dump();
        EXPECT_EQ(LabelReasonName(result->reason), std::string(LabelReasonName(c.reason)));
        EXPECT_TRUE(run.HasLine(kTitle, c.line, InfoKind::Fail)) << run.Dump();
        for (const testing::Line& l : run.lines) EXPECT_NE(l.text, "打印完成");
    }
    EXPECT_TRUE(sandbox->Jobs().empty());
    EXPECT_TRUE(sandbox->DriverJobs("dymo_default").empty());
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
    const std::vector<std::string> jobs = sandbox->Jobs();  // printed means out of the printer
    ASSERT_EQ(jobs.size(), 3u);
    // The default layout's texts sit below its QR box: both readers take the symbol.
    const QImage page = testing::RasterisePdf(jobs[0], 203);
    ASSERT_FALSE(page.isNull());
    const float mm = MmPerPixel(203);
    const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
    const testing::GreyImage grey = testing::ToGrey(page);
    std::string why;
    const auto read = ReadBoth(testing::Crop(grey, qr, 0), Symbology::kQr, &why);
    EXPECT_EQ(read.value_or("?"), "CLOUD-7788") << why;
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

// A printer that takes the job and does not finish it. The station's line says so, with the
// printer's message; a job CUPS would still retry or print later is cancelled. One still held
// or printing when the wait ends is reported as queued but not confirmed and left alone.
struct JobFault {
    const char* name;
    std::string uri;     // the queue's device (scripts/cups-sandbox)
    std::string policy;  // the queue's error policy; empty: the server's (retry-job on Debian)
    std::chrono::milliseconds wait;
    std::string line;     // the operator's line
    std::string command;  // what `velmora label print` says
    bool leftQueued;      // the job stays in CUPS (not confirmed), else nothing is left
};

TEST_F(LabelCupsTest, JobThePrinterDoesNotFinishIsNeverReportedAsPrinted) {
    const std::string says = "失败打印机未完成打印任务，打印机提示：";
    const std::string unconfirmed = "失败打印任务已排队，但打印机未确认完成，打印机提示：";
    const std::chrono::milliseconds long_wait(120000);  // a failure must not need the wait
    const std::chrono::milliseconds short_wait(2000);
    const std::string missing = sandbox->dir + "/no-such-folder";
    const JobFault faults[] = {
        {"cannot-write", "tofile:" + missing, "", long_wait, says + "cannot write to " + missing,
         "cannot write to " + missing, false},
        {"fail-stops-queue", "fault:/fail", "stop-printer", long_wait,
         says + "test printer fault: the label could not be printed", "the queue has stopped", false},
        {"fail-aborts", "fault:/fail", "abort-job", long_wait, says + "test printer fault: the label could not be printed",
         "was aborted", false},
        {"cancelled-at-printer", "fault:/cancel", "", long_wait, says + "test printer fault: job cancelled",
         "was cancelled", false},
        {"printer-stops", "fault:/stop", "", long_wait, says + "test printer fault: printer stopped",
         "the queue has stopped", false},
        // CUPS keeps no printer message for a job held by its backend.
        {"held", "fault:/hold", "", short_wait, "失败打印任务已排队，但打印机未确认完成，请检查打印机", "is still held", true},
        {"still-printing", "fault:/busy", "", short_wait, unconfirmed + "test printer fault: printing slowly",
         "is still printing", true},
    };
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    const std::string ws = sandbox->dir + "/workspace-faults";
    ASSERT_EQ(testing::RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
    for (const JobFault& f : faults) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(sandbox->AddQueue(f.name, f.uri, f.policy).exit_code, 0);
        FakeRun fault_run;
        fault_run.cfg.devType = 0;
        std::unique_ptr<LabelOutput> out = MakeCupsLabelOutput(f.name, f.wait);
        DeviceLabelPrinter fault_printer{fault_run, *out, [] { return std::string(); }};
        std::optional<LabelPrintResult> result;
        fault_printer.PrintDeviceLabel(TwoColumnLayout(1), kValues, [&](const LabelPrintResult& r) { result = r; });
        fault_run.clock.runPosted();
        ASSERT_TRUE(result) << fault_run.Dump();
        EXPECT_EQ(result->result, -2) << fault_run.Dump();
        // A job the printer gave up on failed; one still in the queue when the wait ended is
        // not confirmed.
        EXPECT_EQ(LabelReasonName(result->reason),
                  std::string(LabelReasonName(f.leftQueued ? LabelReason::JobUnconfirmed : LabelReason::JobFailed)));
        EXPECT_TRUE(fault_run.HasLine(kTitle, f.line, InfoKind::Fail)) << fault_run.Dump();
        for (const testing::Line& l : fault_run.lines) EXPECT_NE(l.text, "打印完成");
        EXPECT_EQ(sandbox->ActiveJobs(f.name).empty(), !f.leftQueued) << sandbox->ActiveJobs(f.name);

        // The command: a failure too, saying why (a short wait for the ones that need it).
        sandbox->Admin("cancel -a", f.name);
        sandbox->Admin("cupsenable", f.name);
        const testing::CommandResult r = testing::RunCommand(
            velmora + " label print Cam --workspace " + ws + " --printer " + f.name +
            (f.leftQueued ? " --wait 1" : ""));
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.out.find(f.command), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("label page"), std::string::npos) << r.out;
        sandbox->Admin("cancel -a", f.name);
        testing::RunCommand("lpadmin -h " + sandbox->socket() + " -x " + f.name);
    }
    EXPECT_TRUE(sandbox->Jobs().empty()) << "nothing reached the label queue's output";
}

// The wait for a job ends early when the caller no longer wants the answer (the run ended) or
// the output is interrupted (the station closes), so the worker thread is free at once.
TEST_F(LabelCupsTest, WaitForAHeldJobEndsWhenNoLongerWantedOrInterrupted) {
    ASSERT_EQ(sandbox->AddQueue("held", "fault:/hold").exit_code, 0);
    const std::chrono::minutes wait(10);  // longer than the test's timeout: only the ending can end it
    std::unique_ptr<LabelOutput> out = MakeCupsLabelOutput("held", wait);
    const LabelDeviceValues values{kValues.cloudId, kValues.serial, kValues.sim, kValues.mac};

    int asked = 0;
    LabelDelivery d = out->Deliver(TwoColumnLayout(1), values, "", [&] { return ++asked < 3; });
    EXPECT_EQ(d.error, LabelError::kJobUnconfirmed) << d.detail;
    EXPECT_EQ(asked, 3);
    EXPECT_NE(d.detail.find("when the wait for it was ended"), std::string::npos) << d.detail;
    sandbox->Admin("cancel -a", "held");

    std::atomic<bool> polled{false};
    std::thread worker([&] { d = out->Deliver(TwoColumnLayout(1), values, "", [&] { return polled = true; }); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!polled && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    out->Interrupt();
    worker.join();
    EXPECT_TRUE(polled);
    EXPECT_EQ(d.error, LabelError::kJobUnconfirmed) << d.detail;
    EXPECT_NE(d.detail.find("when the wait for it was ended"), std::string::npos) << d.detail;
    // Interrupted for good: a later delivery does not wait either.
    d = out->Deliver(TwoColumnLayout(1), values, "", {});
    EXPECT_EQ(d.error, LabelError::kJobUnconfirmed) << d.detail;
    sandbox->Admin("cancel -a", "held");
    testing::RunCommand("lpadmin -h " + sandbox->socket() + " -x held");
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

// The queue check the window's printer light uses: the same answers as a print would get,
// without sending a job.
TEST_F(LabelCupsTest, QueueCheckSaysReadyPausedRejectingNotFoundOrNoService) {
    LabelDelivery ready = CheckLabelQueue();
    EXPECT_EQ(ready.error, LabelError::kNone) << ready.detail;
    EXPECT_EQ(ready.printer, "label");
    const std::pair<const char*, LabelError> faults[] = {{"cupsdisable", LabelError::kPrinterStopped},
                                                         {"cupsreject", LabelError::kNotAccepting}};
    for (auto [admin, error] : faults) {
        SetUp();
        ASSERT_EQ(sandbox->Admin(admin).exit_code, 0);
        const LabelDelivery d = CheckLabelQueue();
        EXPECT_EQ(d.error, error) << admin << ": " << d.detail;
        EXPECT_EQ(d.printer, "label");
    }
    SetUp();
    EXPECT_EQ(CheckLabelQueue("no-such-queue").error, LabelError::kNoPrinter);
    EXPECT_TRUE(sandbox->Jobs().empty());

    CupsSandbox without_default(false);
    ASSERT_TRUE(without_default.ok()) << without_default.log;
    cupsSetServer(without_default.socket().c_str());
    EXPECT_EQ(CheckLabelQueue().error, LabelError::kNoPrinter);
    without_default.Stop();
    EXPECT_EQ(CheckLabelQueue().error, LabelError::kPrintServiceDown);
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
