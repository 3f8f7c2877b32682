// camsim-snapshot: writes one decoded picture of a camsim channel to a PNG, so a person can
// check by eye what the station's video window shows. The picture is encoded by camsim's loop
// encoder and decoded by our decoder library (KV_PLAYER_*), the same path live view takes.
//
//   camsim-snapshot --serial SN [--channel N] [--size WxH] [--at-ms T] [--codec h264|h265] --out F.png
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kv_player.h"
#include "loop.h"
#include "snapshot.h"

namespace {

constexpr const char* kSynopsis =
    "usage: camsim-snapshot --serial SN [--channel N] [--size WxH] [--at-ms T] [--codec h264|h265] --out FILE.png\n";

constexpr const char* kHelp = R"(
Writes one picture of a camsim camera's live video to a PNG file: the picture camsim's loop
encoder sends for that serial number and channel, decoded by the station's decoder library,
as the station's video window would show it.

Options
  --serial SN      the camera's serial number, drawn into the picture [NVS-IPCAM-0001]
  --channel N      0 the main lens, 1 the second lens [0]
  --size WxH       the picture size [1280x720]
  --at-ms T        the moment of the loop, in milliseconds [1000]
  --codec C        h264 or h265 [h264]
  --out FILE.png   the file to write (required)
  --help           this text

Exit status: 0 written, 1 the picture could not be encoded, decoded or written, 2 a wrong
command line.
)";

// Returns the exit status for a wrong command line, so main can write `return Usage(...)`. An
// empty `why` leaves out the first line and prints just the synopsis. Everything goes to stderr,
// which keeps stdout for the result line.
int Usage(const std::string& why = {}) {
    if (!why.empty()) std::fprintf(stderr, "camsim-snapshot: %s\n", why.c_str());
    std::fputs(kSynopsis, stderr);
    return 2;
}

// strtoll stops at the first character it can't use, so "12x" leaves `end` at the 'x' and fails.
// Empty text would also leave `end` at a '\0', hence its own test. A number too long for long long
// is clamped to the type's limit and then fails the range test. `out` is written even when the
// answer is false.
bool WholeNumber(const std::string& text, long long minimum, long long maximum, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= minimum && out <= maximum;
}

}  // namespace

int main(int argc, char** argv) {
    camsim::video::PictureSpec picture{"NVS-IPCAM-0001", 0, 1280, 720};
    camsim::video::LoopSpec spec;
    int64_t atMs = 1000;
    std::string out;
    // Help is looked for before anything is parsed, so it wins over errors elsewhere on the
    // command line.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s%s", kSynopsis, kHelp);
            return 0;
        }
    // Options are taken strictly in pairs. The bound `i + 1 < argc` leaves a last option without
    // its value unvisited; the parity test after the loop reports it.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        long long n = 0;
        if (key == "--serial") picture.serial = value;
        else if (key == "--channel") {
            if (!WholeNumber(value, 0, 1, n)) return Usage("--channel wants 0 or 1, not '" + value + "'");
            picture.channel = static_cast<int>(n);
        } else if (key == "--size") {
            // `rest` catches trailing characters: "640x360" converts two items and passes, while
            // "640x360p" converts three and is refused.
            char rest = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &picture.width, &picture.height, &rest) != 2 ||
                picture.width < 16 || picture.height < 16 || picture.width > 4096 || picture.height > 4096)
                return Usage("--size wants WxH from 16x16 to 4096x4096, not '" + value + "'");
        } else if (key == "--at-ms") {
            if (!WholeNumber(value, 0, 3600000, n)) return Usage("--at-ms wants 0 to 3600000, not '" + value + "'");
            atMs = n;
        } else if (key == "--codec") {
            if (value != "h264" && value != "h265") return Usage("--codec wants h264 or h265, not '" + value + "'");
            spec.codec = value == "h265" ? velmora::media::VideoCodec::H265 : velmora::media::VideoCodec::H264;
        } else if (key == "--out") out = value;
        else return Usage("unknown option " + key);
    }
    // argc counts the program name, so complete pairs make it odd. With `--serial A --out` it is
    // 4, and argv[3], the "--out", is named as lacking a value.
    if (argc % 2 == 0) return Usage(std::string(argv[argc - 1]) + " wants a value");
    if (out.empty()) return Usage("--out FILE.png is required");
    // The loop must be long enough to contain the asked moment: 999 ms needs 1 second, 1000 ms
    // needs 2, because the second second starts there.
    spec.seconds = int(atMs / 1000) + 1;
    std::string error;
    auto loop = camsim::video::EncodeLoop(picture, spec, &error);
    if (!loop) {
        std::fprintf(stderr, "camsim-snapshot: %s\n", error.c_str());
        return 1;
    }
    QImage image = camsim::video::DecodeLoopPicture(*loop, atMs);
    // A null image means decoding failed; save() returns false when the file can't be written.
    // Both end with status 1.
    if (image.isNull() || !image.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "camsim-snapshot: no picture written\n");
        return 1;
    }
    std::printf("%s: %dx%d, %s\n", out.c_str(), image.width(), image.height(), picture.serial.c_str());
    return 0;
}
