// Rendering one 90 x 40 mm label at 300 dpi, next to the time a 150 mm/s label printer needs
// to print it (40 mm of roll: 267 ms); goal: rendering under 1 % of that, for the document a
// queue is sent: CUPS raster for a driver queue (the page image written as 1-bit raster), PDF
// for the others. Reading the page back
// (every QR code and Code 128 decoded with ZXing before the page leaves): goal under 10 %. Also the time from a
// print request to the job completed by cupsd's queue (a private one, scripts/cups-sandbox, whose
// backend writes a file), when cupsd is installed: what the station waits for before it says
// the label printed, on the sandbox's PDF queue and on a Zebra ZPL driver queue sent raster.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "label/print/cups_raster.h"
#include "label/print/label_outputs.h"
#include "label/print/label_renderer.h"

namespace {

using namespace velmora;

constexpr double kPrinterMmPerSecond = 150.0;
const LabelDeviceValues kValues{"VLM0123456789ABCDEFGHIJ@KLMNOPQRST", "EF0123456789ABCD", "8986011234567890123",
                                "A1:B2:C3:D4:E5:F6"};

// The default label and, as a label with everything, barcodes for serial and SIM and a custom QR.
TipsConfig Layout(bool full) {
    TipsConfig l = DefaultLabelLayout("https://app.example/get");
    if (!full) return l;
    // Overwrites the default label's own serial and SIM entries, so the indexes of the other
    // components stay as they were; the QR code and text below are added as new components.
    l.components[kLabelIndexSerial] = {kLabelBarcode, 1, 26, 3, 60, 10, 0, "", 1, 0};
    l.components[kLabelIndexSim] = {kLabelBarcode, 1, 26, 15, 60, 10, 0, "", 1, 0};
    l.components[kLabelIndexMac].bShow = 1;
    AddLabelComponent(l, kLabelQrCode, 1, 70, 27, 12, 12, 0, "https://velmora.example/manual", 0, 1);
    AddLabelComponent(l, kLabelText, 1, 40, 30, 0, 0, 3, "合格 PASS", 0, 1);
    return l;
}

// Height is in mm along the roll: 40 / 150 gives 0.267 s.
double PrinterSeconds(const TipsConfig& layout) { return layout.height / kPrinterMmPerSecond; }

void BM_RenderImage(benchmark::State& state) {
    // The benchmark argument picks the label: 0 the default, 1 the full one. It is built before
    // the loop and not timed.
    const TipsConfig layout = Layout(state.range(0) != 0);
    for (auto _ : state) {
        // Painter and preparation are redone for each image, so the figure covers a whole label,
        // not just the drawing.
        LabelPainter painter(layout, kValues);
        PrepareLabel(painter, layout, kValues, "");
        QImage image = RenderLabelImage(painter, 300);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(state.range(0) ? "full label" : "default label");
}

void BM_RenderPdf(benchmark::State& state) {
    const TipsConfig layout = Layout(state.range(0) != 0);
    QByteArray pdf;
    for (auto _ : state) {
        LabelPainter painter(layout, kValues);
        PrepareLabel(painter, layout, kValues, "");
        RenderLabelPdf(painter, layout, 300, {}, &pdf);
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.SetLabel(state.range(0) ? "full label" : "default label");
}

// What a driver queue is sent: the page image as 1-bit CUPS raster (rastertolabel's form) on
// 90 x 40 mm media.
void BM_RenderRaster(benchmark::State& state) {
    const TipsConfig layout = Layout(state.range(0) != 0);
    DriverRaster driver;
    driver.takesRaster = true;
    const QSizeF media = LabelPageMillimetres(layout);
    const RasterPage page{media, QSizeF(0, 0), media, 300};
    QByteArray raster;
    std::string why;
    for (auto _ : state) {
        LabelPainter painter(layout, kValues);
        PrepareLabel(painter, layout, kValues, "");
        if (!WriteCupsRaster(RenderLabelImage(painter, 300), page, driver, &raster, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        benchmark::DoNotOptimize(raster.constData());
    }
    state.SetLabel(state.range(0) ? "full label" : "default label");
}

// The read-back before sending, on a page already rendered once (as printing does it: the page
// is drawn for the check and then for the printer).
void BM_VerifyPage(benchmark::State& state) {
    const TipsConfig layout = Layout(state.range(0) != 0);
    LabelPainter painter(layout, kValues);
    PrepareLabel(painter, layout, kValues, "");
    for (auto _ : state) {
        std::string reason, detail;
        if (VerifyLabelPage(painter, 300, &reason, &detail) != LabelError::kNone) {
            state.SkipWithError(detail.c_str());
            break;
        }
    }
    state.SetLabel(state.range(0) ? "full label: 2 QR, 2 Code 128" : "default label: 1 QR");
}

// Stays empty unless main got the private cupsd running; the print benchmark and the final
// teardown both depend on it.
std::string g_sandbox;

void BM_PrintCompleted(benchmark::State& state) {
    if (g_sandbox.empty()) {
        state.SkipWithError("no private cupsd (scripts/cups-sandbox failed)");
        return;
    }
    const TipsConfig layout = Layout(true);
    auto output = MakeCupsLabelOutput(state.range(0) != 0 ? "zebra" : "");
    for (auto _ : state) {
        const LabelDelivery d = output->Deliver(layout, kValues, "", {});
        if (!d.ok()) {
            state.SkipWithError(d.detail.c_str());
            break;
        }
    }
    state.SetLabel(state.range(0) != 0 ? "request to job completed, Zebra driver queue (raster)"
                                       : "request to job completed, PDF queue");
}

}  // namespace

BENCHMARK(BM_RenderImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderRaster)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintCompleted)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    char folder[] = "/tmp/velmora-bench-cups-XXXXXX";
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/scripts/cups-sandbox";
    if (::mkdtemp(folder) != nullptr &&
        std::system((script + " start " + folder + " >/dev/null 2>&1").c_str()) == 0) {
        g_sandbox = folder;
        cupsSetServer((g_sandbox + "/cups.sock").c_str());
        const std::string zebra = g_sandbox + "/zebra";
        std::filesystem::create_directories(zebra);
        std::filesystem::permissions(zebra, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        std::system(("lpadmin -h " + g_sandbox + "/cups.sock -p zebra -E -v 'tofile:" + zebra +
                     "' -m drv:///sample.drv/zebra.ppd -o Resolution=300dpi >/dev/null 2>&1").c_str());
    }

    class Collector : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) wall[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the run's unit
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, double> wall;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double printer_us = PrinterSeconds(Layout(false)) * 1e6;
    std::printf("\nYardstick: a %.0f mm/s printer needs %.0f ms for one %.0f mm label.\n", kPrinterMmPerSecond,
                printer_us / 1000, Layout(false).height);
    std::printf("Render time as a share of it (goal under 1 %%, wall time):\n");
    const auto share = [&](const char* name, const char* what) {
        const auto it = reporter.wall.find(name);
        if (it == reporter.wall.end()) return;
        const double percent = 100.0 * it->second / printer_us;
        std::printf("  %-18s %8.0f us  %6.3f %%  %s%s\n", name, it->second, percent, what,
                    what[0] == '\0' ? "" : percent < 1.0 ? ": goal met" : ": GOAL MISSED");
    };
    share("BM_RenderImage/0", "");
    share("BM_RenderImage/1", "");
    share("BM_RenderRaster/0", "sent to driver queues");
    share("BM_RenderRaster/1", "sent to driver queues");
    share("BM_RenderPdf/0", "sent to PDF queues");
    share("BM_RenderPdf/1", "sent to PDF queues");
    std::printf("Reading the page back as a share of it (goal under 10 %%):\n");
    for (const char* name : {"BM_VerifyPage/0", "BM_VerifyPage/1"}) {
        const auto it = reporter.wall.find(name);
        if (it != reporter.wall.end())
            std::printf("  %-18s %8.0f us  %6.3f %%\n", name, it->second, 100.0 * it->second / printer_us);
    }
    for (const auto& [name, ms] : reporter.wall)
        if (name.rfind("BM_PrintCompleted", 0) == 0)
            std::printf("  %-20s %8.1f ms  %6.1f %% (print request to job completed by the %s queue)\n", name.c_str(),
                        ms, 100.0 * ms * 1000 / printer_us,
                        name.find("/1/") != std::string::npos ? "Zebra raster" : "PDF");

    if (!g_sandbox.empty()) {
        std::system((script + " stop " + g_sandbox + " >/dev/null 2>&1").c_str());
        std::filesystem::remove_all(g_sandbox);
    }
    benchmark::Shutdown();
    return 0;
}
