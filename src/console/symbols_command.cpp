// Writes one label symbol as a PNG file. Unlike the label bitmaps, the image gets a quiet zone
// (4 modules for QR Code, 10 for Code 128) so that the file can be scanned as it is.
#include "symbols_command.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "code128.h"
#include "qr_encoder.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct SymbolArgs {
    std::string text;
    bool haveText = false;
    std::string output;
    int number = 0;  // --scale for qr, --height for code128
};

// Parses "TEXT -o FILE [--<option> N]". Returns 0 or the exit code for a usage error.
int ParseSymbolArgs(int argc, char** argv, const char* command, const char* option, int minimum, int maximum,
                    SymbolArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" || a == "--output") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora %s: %s needs a file name\n", command, a.c_str());
                return kExitUsage;
            }
            args.output = argv[++i];
        } else if (a == option) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora %s: %s needs a number\n", command, option);
                return kExitUsage;
            }
            const char* v = argv[++i];
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || n < minimum || n > maximum) {
                std::fprintf(stderr, "velmora %s: %s wants a whole number from %d to %d, not '%s'\n", command, option,
                             minimum, maximum, v);
                return kExitUsage;
            }
            args.number = static_cast<int>(n);
        } else if (!args.haveText) {
            // The text is taken byte for byte, as the label code receives it; it may start
            // with '-' only after "--".
            args.text = (a == "--" && i + 1 < argc) ? argv[++i] : a;
            args.haveText = true;
        } else {
            std::fprintf(stderr, "velmora %s: unexpected argument '%s'\n", command, a.c_str());
            return kExitUsage;
        }
    }
    if (!args.haveText || args.output.empty()) {
        std::fprintf(stderr, "usage: velmora %s TEXT -o FILE.png [%s N]\n", command, option);
        return kExitUsage;
    }
    return 0;
}

// The format is fixed to PNG whatever extension the path has. The return value is the exit code,
// so both writers can end with this call.
int Save(const QImage& image, const std::string& path, const char* command) {
    if (!image.save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
        std::fprintf(stderr, "velmora %s: cannot write '%s'\n", command, path.c_str());
        return kExitFailed;
    }
    return 0;
}

}  // namespace

int RunQrCommand(int argc, char** argv) {
    SymbolArgs args;
    args.number = 4;
    if (int rc = ParseSymbolArgs(argc, argv, "qr", "--scale", 1, 64, args); rc != 0) return rc;
    velmora::QrBitmap bitmap;
    if (!velmora::MakeQrBitmap(args.text, bitmap)) {
        std::fprintf(stderr, "velmora qr: the text cannot be encoded: %s\n",
                     args.text.empty() ? "it is empty" : "it is longer than a version-40 QR Code holds at level L");
        return kExitFailed;
    }
    const int quiet = 4;
    const int scale = args.number;
    const int side = (bitmap.size + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < bitmap.size; ++y)
        for (int x = 0; x < bitmap.size; ++x) {
            if (!bitmap.Black(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* line = image.scanLine((quiet + y) * scale + dy);
                for (int dx = 0; dx < scale; ++dx) line[(quiet + x) * scale + dx] = 0;
            }
        }
    return Save(image, args.output, "qr");
}

int RunCode128Command(int argc, char** argv) {
    SymbolArgs args;
    args.number = 80;
    if (int rc = ParseSymbolArgs(argc, argv, "code128", "--height", 1, 4000, args); rc != 0) return rc;
    auto bars = std::make_unique<velmora::Code128Bars>();
    if (!bars->Encode(args.text.c_str())) {
        std::fprintf(stderr,
                     "velmora code128: the text cannot be encoded: only printable ASCII and the code-set bytes "
                     "195-206 are allowed, digit pairs after CODE C, and at most %d modules\n",
                     velmora::Code128Bars::kMaxModules);
        return kExitFailed;
    }
    // Two pixels per module keep the narrowest bar readable for phone scanners.
    const int scale = 2;
    const int quiet = 10;
    QImage image((bars->Width() + 2 * quiet) * scale, args.number, QImage::Format_Grayscale8);
    image.fill(255);
    int x = quiet * scale;
    for (int i = 0; i < bars->Count(); ++i) {
        const int w = (bars->Wide(i) ? bars->WideRatio() : 1) * scale;
        if (bars->Bar(i))
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                for (int dx = 0; dx < w; ++dx) line[x + dx] = 0;
            }
        x += w;
    }
    return Save(image, args.output, "code128");
}
