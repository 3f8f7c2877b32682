// The file boundary of the settings store, each against a yardstick measured in the same run:
//  - converting one GBK settings line to UTF-8, against opening a fresh iconv converter for it
//    (what a converter kept per thread saves);
//  - reading the station's settings at window start (22 profile reads of a typical config.ini),
//    against reading the file's bytes once.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "app/file_util.h"
#include "app/station_settings.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

const std::string kLine = Utf8ToGbk("filePath=D:/工厂/固件/升级包_v2.bin");

void BM_Yardstick_IconvOpenPerLine(benchmark::State& state) {
    for (auto _ : state) {
        iconv_t cd = iconv_open("UTF-8", "GBK");
        char out[256];
        char* src = const_cast<char*>(kLine.data());
        size_t left = kLine.size();
        char* dst = out;
        size_t room = sizeof out;
        iconv(cd, &src, &left, &dst, &room);
        iconv_close(cd);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Yardstick_IconvOpenPerLine);

void BM_GbkToUtf8Line(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(kLine));
}
BENCHMARK(BM_GbkToUtf8Line);

class ConfigFile {
public:
    ConfigFile() {
        char tmpl[] = "/tmp/velmora-bench.XXXXXX";
        dir_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        path_ = dir_ + "/config.ini";
        std::string text =
            "[Config]\r\nautoTest=0\r\ndecodeMode=1\r\nNoLoginNoPrint=1\r\nautoUploadFile=0\r\n"
            "filePath=D:/工厂/固件/升级包_v2.bin\r\nautoUploadAudio=0\r\naudioPath=\r\nFGAccount=fg01\r\n"
            "testFormName=CamA\r\nPtzSpeed=3\r\nuser=admin\r\npass=enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
            "vizAccount=dealer\r\n[PresetInfo]\r\n";
        for (int n = 1; n <= 6; ++n)
            text += "type" + std::to_string(n) + "=39\r\nvalue" + std::to_string(n) + "=10" + std::to_string(n) + "\r\n";
        WriteFileAtomic(path_, Utf8ToGbk(text));
    }
    ~ConfigFile() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

void BM_Yardstick_ReadConfigBytesOnce(benchmark::State& state) {
    ConfigFile file;
    for (auto _ : state) benchmark::DoNotOptimize(ReadFileBytes(file.path()));
}
BENCHMARK(BM_Yardstick_ReadConfigBytesOnce);

void BM_StationSettingsRead(benchmark::State& state) {
    ConfigFile file;
    CIniSettings ini(file.path());
    for (auto _ : state) {
        StationSettings s;
        s.Read(ini);
        benchmark::DoNotOptimize(s.ptzSpeed);
    }
}
BENCHMARK(BM_StationSettingsRead);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
