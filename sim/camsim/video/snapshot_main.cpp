// camsim-snapshot: writes one decoded picture of a camsim channel to a PNG, so a person can
// check by eye what the station's video window shows. The picture is encoded by camsim's loop
// encoder and decoded by our decoder library (KV_PLAYER_*), the same path live view takes.
//
//   camsim-snapshot --serial SN [--channel N] [--size WxH] [--at-ms T] [--codec h264|h265] --out F.png
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kv_player.h"
#include "loop.h"
#include "snapshot.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: camsim-snapshot --serial SN [--channel N] [--size WxH] [--at-ms T] "
                 "[--codec h264|h265] --out FILE.png\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    camsim::video::PictureSpec picture{"NVS-IPCAM-0001", 0, 1280, 720};
    camsim::video::LoopSpec spec;
    int64_t atMs = 1000;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--serial") picture.serial = value;
        else if (key == "--channel") picture.channel = std::atoi(value.c_str());
        else if (key == "--size" && std::sscanf(value.c_str(), "%dx%d", &picture.width, &picture.height) == 2) {}
        else if (key == "--at-ms") atMs = std::atoll(value.c_str());
        else if (key == "--codec") spec.codec = value == "h265" ? velmora::media::VideoCodec::H265
                                                               : velmora::media::VideoCodec::H264;
        else if (key == "--out") out = value;
        else return Usage();
    }
    if (out.empty() || argc % 2 == 0) return Usage();
    spec.seconds = int(atMs / 1000) + 1;
    std::string error;
    auto loop = camsim::video::EncodeLoop(picture, spec, &error);
    if (!loop) {
        std::fprintf(stderr, "camsim-snapshot: %s\n", error.c_str());
        return 1;
    }
    QImage image = camsim::video::DecodeLoopPicture(*loop, atMs);
    if (image.isNull() || !image.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "camsim-snapshot: no picture written\n");
        return 1;
    }
    std::printf("%s: %dx%d, %s\n", out.c_str(), image.width(), image.height(), picture.serial.c_str());
    return 0;
}
