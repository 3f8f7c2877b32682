// Encoding time per symbol for label-sized and large texts, each next to libqrencode
// (QRcode_encodeString, level L) on the same text in the same run. The ratio is
// libqrencode time / our time.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "label/symbols/code128.h"
#include "label/symbols/qr_encoder.h"

namespace {

// Times QR encoding of four texts of growing length with our encoder, our bitmap function and
// libqrencode, and one Code 128 number by itself. The benchmark argument, 0 to 3, selects the text
// and its display name and also ends the benchmark's name ("BM_Qrencode/2"), which lets main pair
// the runs. The reporter in main stores times by name as runs finish, and the ratios are worked
// out after the last one.
std::string Text(int which) {
    switch (which) {
        case 0: return "EF3A9C0B71D24E58";  // cloud ID
        case 1: return "http://app.velmora.cn/download/ipcam/a?bing=EF3A9C0B71D24E58";  // 60-character link
        case 2: {
            std::string s;
            while (s.size() < 300) s += "Velmora camera EF3A9C0B71D24E58, firmware v2.5.3-build0412; ";
            // The sentence has 60 characters, so five copies make exactly 300; the cut matters
            // only if its length changes.
            return s.substr(0, 300);
        }
        default: {
            std::string s;
            for (int i = 0; s.size() < 2900; ++i) s += "label line " + std::to_string(i) + " of a long text; ";
            // In byte mode at level L, version 39 holds 2809 bytes and version 40 holds 2953, so
            // 2900 needs the largest symbol.
            return s.substr(0, 2900);  // version 40
        }
    }
}

// Same order as the cases in Text; both are indexed by the benchmark argument.
const char* kNames[] = {"CloudId16", "Link60", "Text300", "Version40"};

void BM_Velmora(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    // Created once outside the loop, so its allocation is not timed.
    auto encoder = std::make_unique<velmora::QrEncoder>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder->Encode(text));
        benchmark::DoNotOptimize(encoder->Mask());
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + " v" + std::to_string(encoder->Version()));
}

// As the label code uses it: a fresh encoder on the heap per symbol, and the bitmap.
void BM_VelmoraBitmap(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    velmora::QrBitmap bitmap;
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::MakeQrBitmap(text, bitmap));
    }
    state.SetLabel(kNames[state.range(0)]);
}

void BM_Qrencode(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    int version = 0;
    for (auto _ : state) {
        // Version 0 lets the library pick the smallest that fits, and the final 1 keeps upper and
        // lower case apart. Allocating and freeing the result are both timed.
        QRcode* q = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        // A failed encode shows as "v-1" in the label.
        version = q ? q->version : -1;
        benchmark::DoNotOptimize(q);
        QRcode_free(q);
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + " v" + std::to_string(version));
}

void BM_Code128(benchmark::State& state) {
    velmora::Code128Bars bars;
    // Set C of Code 128 takes digits in pairs, so these 19 digits leave one over.
    for (auto _ : state) benchmark::DoNotOptimize(bars.Encode("8986011234567890123"));
}

}  // namespace

// DenseRange includes both ends. A larger upper bound would read past kNames.
BENCHMARK(BM_Velmora)->DenseRange(0, 3);
BENCHMARK(BM_VelmoraBitmap)->DenseRange(0, 3);
BENCHMARK(BM_Qrencode)->DenseRange(0, 3);
BENCHMARK(BM_Code128);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Collect every run, then print the ratios against the yardstick.
    class Collector : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                const std::string name = r.benchmark_name();
                // Time per iteration; a repeated name keeps its last run.
                times[name] = r.GetAdjustedCPUTime();
                wall[name] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, double> times;
        std::map<std::string, double> wall;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // CPU time: the build machines are shared, and wall time then mostly measures the others.
    std::printf("\nRatio libqrencode / Velmora, CPU time (wall time in brackets); goal >= 2 for the label-sized texts:\n");
    for (int i = 0; i < 4; ++i) {
        const std::string arg = "/" + std::to_string(i);
        // An exact match, so an option that adds a suffix to the benchmark name would make this
        // lookup miss and drop the row.
        const auto ours = reporter.times.find("BM_Velmora" + arg);
        const auto bitmap = reporter.times.find("BM_VelmoraBitmap" + arg);
        const auto theirs = reporter.times.find("BM_Qrencode" + arg);
        if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
        const std::string q = "BM_Qrencode" + arg, v = "BM_Velmora" + arg, b = "BM_VelmoraBitmap" + arg;
        // Theirs over ours, so above 1 means ours is faster: 40 us against 16 us prints 2.50x.
        std::printf("  %-10s encoder %.2fx (%.2fx)", kNames[i], theirs->second / ours->second,
                    reporter.wall[q] / reporter.wall[v]);
        // The bitmap runs may be filtered out on their own; the row then ends after the encoder
        // figures.
        if (bitmap != reporter.times.end())
            std::printf("   MakeQrBitmap %.2fx (%.2fx)", theirs->second / bitmap->second, reporter.wall[q] / reporter.wall[b]);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
