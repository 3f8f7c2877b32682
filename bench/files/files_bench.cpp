// How much our readers and writers add on top of the XML library, and what the atomic write
// costs next to a plain one. Prints each pair's ratio after the run.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "custom/custom_config.h"
#include "app/file_util.h"
#include "label/label_layout.h"
#include "run/test_config.h"
#include "app/xml_file.h"

namespace {

using namespace velmora;

// A template with the fields a parse has to walk: a device type, three strings, two of them with
// Chinese text, and 15 items numbered 1 to 15.
TestConfigModel SampleTemplate() {
    TestConfigModel m;
    m.devType = 1;
    m.wifi_ssid = "车间路由器";
    m.firmware_name = "IPC_固件";
    m.printFormwork = "/ws/Data/TestForm/A_printFrom.xml";
    for (int i = 1; i <= 15; ++i) m.items.push_back({i, 3});
    return m;
}

TipsConfig SampleLayout() {
    TipsConfig l = DefaultLabelLayout("http://app.example/dl?id=");
    // Ten text components go on top of the default ones, each shifted from the last: i = 9 passes
    // 31.5 and 20.25.
    for (int i = 0; i < 10; ++i) AddLabelComponent(l, kLabelText, 1, 3.5 * i, 2.25 * i, 20, 5, 2.5, "合格证", 0, 1);
    return l;
}

// The XML is made on the first call and kept, so later calls inside a timed loop cost only a
// reference.
const std::string& TemplateText() {
    static const std::string text = SampleTemplate().ToXml("");
    return text;
}
const std::string& LayoutText() {
    static const std::string text = LabelLayoutXml(SampleLayout());
    return text;
}

// The document is built anew in each iteration, so creating and freeing its nodes counts in the
// yardstick as well.
void ParseOnly(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        benchmark::DoNotOptimize(doc.Parse(text.data(), text.size()));
    }
}

void BM_Yardstick_ParseTemplate(benchmark::State& state) { ParseOnly(state, TemplateText()); }
void BM_ReadTemplate(benchmark::State& state) {
    for (auto _ : state) {
        TestConfigModel m;
        benchmark::DoNotOptimize(m.ReadXml(TemplateText()));
    }
}
void BM_Yardstick_ParseLayout(benchmark::State& state) { ParseOnly(state, LayoutText()); }
void BM_ReadLayout(benchmark::State& state) {
    for (auto _ : state) {
        TipsConfig l;
        benchmark::DoNotOptimize(ParseLabelLayout(l, LayoutText()));
    }
}

// One folder per process, made on first use. mkdtemp writes the final name over the X's in place,
// hence the writable string; the trailing slash lets callers append a file name directly.
std::string BenchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        return std::string(mkdtemp(tmpl.data())) + "/";
    }();
    return dir;
}

void BM_Yardstick_PlainWrite(benchmark::State& state) {
    const std::string bytes = TemplateText();
    const std::string path = BenchDir() + "plain.xml";
    for (auto _ : state) {
        // The stream closes at the end of each iteration, so the flush to the file is part of the
        // measured time.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
}
void BM_SaveTemplateAtomic(benchmark::State& state) {
    const TestConfigModel m = SampleTemplate();
    const std::string path = BenchDir() + "atomic.xml";
    // The loop starts from the model, not from ready bytes as the plain write does, so all the
    // work SaveTo does is timed.
    for (auto _ : state) benchmark::DoNotOptimize(m.SaveTo(path));
}

BENCHMARK(BM_Yardstick_ParseTemplate);
BENCHMARK(BM_ReadTemplate);
BENCHMARK(BM_Yardstick_ParseLayout);
BENCHMARK(BM_ReadLayout);
// A fixed count makes the library append "/iterations:200" to the name; the lookups in main must
// change with it.
BENCHMARK(BM_Yardstick_PlainWrite)->Iterations(200);
BENCHMARK(BM_SaveTemplateAtomic)->Iterations(200);

// Keeps every result's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Times are kept in each run's own unit. The ratios hold because every benchmark here uses
        // the default one.
        for (const Run& r : runs) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Ratio(const char* what, const char* ours, const char* yardstick) {
        // A filtered-out benchmark has no entry, so its pair is skipped. With 300 ns against 200
        // ns the line shows 1.50.
        if (ns_.count(ours) && ns_.count(yardstick) && ns_[yardstick] > 0) {
            std::printf("ratio %-32s %6.2f  (%s / %s)\n", what, ns_[ours] / ns_[yardstick], ours, yardstick);
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratio("template read vs parse", "BM_ReadTemplate", "BM_Yardstick_ParseTemplate");
    reporter.Ratio("layout read vs parse", "BM_ReadLayout", "BM_Yardstick_ParseLayout");
    reporter.Ratio("atomic save vs plain write", "BM_SaveTemplateAtomic/iterations:200",
                   "BM_Yardstick_PlainWrite/iterations:200");
    // If no write benchmark ran, this call creates the folder first and then removes it.
    std::filesystem::remove_all(BenchDir());
    benchmark::Shutdown();
    return 0;
}
