// Writes one label symbol as a PNG file. Unlike the label bitmaps, the image gets a quiet zone
// (4 modules for QR Code, 10 for Code 128) so that the file can be scanned as it is.
#include "cli/symbols_command.h"

#include "cli/command_line.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "label/symbols/code128.h"
#include "label/symbols/qr_encoder.h"

namespace {

using velmora::kExitFailed;

struct SymbolArgs {
    std::string text;
    std::string output;
    // Both commands share this field; each sets its own default before its option is declared.
    int number = 0;  // --scale for qr, --height for code128
};

// TEXT -o FILE: the text is taken byte for byte, as the label code receives it; one that
// starts with '-' follows "--".
void AddTextAndOutput(CLI::App* command, SymbolArgs& args) {
    command->add_option("TEXT", args.text, "the text to encode (after -- when it starts with '-')")->required();
    command->add_option("-o,--output", args.output, "the PNG file to write")->type_name("FILE.png")->required();
}

// Returns the exit code of the command, which both writers pass on as their own. The format is
// named, so the file is a PNG whatever its suffix.
int Save(const QImage& image, const std::string& path, const char* command) {
    if (!image.save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
        std::fprintf(stderr, "velmora %s: cannot write '%s'\n", command, path.c_str());
        return kExitFailed;
    }
    return 0;
}

// Each module becomes a square of scale by scale pixels on a white image, so only the black ones
// are painted.
int WriteQr(const SymbolArgs& args) {
    velmora::QrBitmap bitmap;
    if (!velmora::MakeQrBitmap(args.text, bitmap)) {
        std::fprintf(stderr, "velmora qr: the text cannot be encoded: %s\n",
                     args.text.empty() ? "it is empty" : "it is longer than a version-40 QR Code holds at level L");
        return kExitFailed;
    }
    const int quiet = 4;
    const int scale = args.number;
    // The quiet zone counts on both sides: 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels.
    const int side = (bitmap.size + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < bitmap.size; ++y)
        for (int x = 0; x < bitmap.size; ++x) {
            if (!bitmap.Black(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                // Grayscale8 has one byte per pixel, but rows may be padded, so the start of each
                // row is asked for. With scale 4, module 0 starts at pixel 16.
                uchar* line = image.scanLine((quiet + y) * scale + dy);
                for (int dx = 0; dx < scale; ++dx) line[(quiet + x) * scale + dx] = 0;
            }
        }
    return Save(image, args.output, "qr");
}

// A refused text is checked a second time only to find the reason for the message; nothing is
// written then.
int WriteCode128(const SymbolArgs& args) {
    auto bars = std::make_unique<velmora::Code128Bars>();
    if (!bars->Encode(args.text.c_str())) {
        // Stays -1 when the refusal is not tied to one byte, which picks the message without a
        // position. A found offset counts from 0 and is printed counting from 1.
        int offset = -1;
        const velmora::Code128Refusal why = velmora::Code128Check(args.text.c_str(), &offset);
        if (offset >= 0) {
            const unsigned byte = static_cast<unsigned char>(args.text[static_cast<size_t>(offset)]);
            std::fprintf(stderr, "velmora code128: the text cannot be encoded: byte %u (0x%02X) at position %d: %s\n",
                         byte, byte, offset + 1, velmora::Code128RefusalText(why));
        } else {
            // When Encode fails although the check finds nothing wrong, the text is reported as
            // too long.
            std::fprintf(stderr, "velmora code128: the text cannot be encoded: %s\n",
                         velmora::Code128RefusalText(why == velmora::Code128Refusal::None ? velmora::Code128Refusal::TooLong : why));
        }
        return kExitFailed;
    }
    // Two pixels per module keep the narrowest bar readable for phone scanners.
    const int scale = 2;
    const int quiet = 10;
    QImage image((bars->Width() + 2 * quiet) * scale, args.number, QImage::Format_Grayscale8);
    image.fill(255);
    int x = quiet * scale;
    for (int i = 0; i < bars->Count(); ++i) {
        // Bars and spaces both move x on by their width, but only bars are painted. The widths
        // must add up to Width(), or the painting would run into the right quiet zone or past the
        // row.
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

}  // namespace

namespace velmora {

void AddQrCommand(CommandLine& line) {
    // Shared with the action, because CLI11 fills the fields while parsing, after this function
    // has returned.
    auto args = std::make_shared<SymbolArgs>();
    args->number = 4;
    CLI::App* qr = line.AddCommand(line.root(), "qr", "write a QR Code as a PNG file a scanner reads",
                                   [args] { return WriteQr(*args); });
    AddTextAndOutput(qr, *args);
    qr->add_option("--scale", args->number, "pixels per module (default 4)")->type_name("N")->check(CommandLine::WholeNumber(1, 64));
}

void AddCode128Command(CommandLine& line) {
    auto args = std::make_shared<SymbolArgs>();
    // The height when --height is left out; the help text below repeats the number, so change both
    // together.
    args->number = 80;
    CLI::App* code128 = line.AddCommand(line.root(), "code128", "write a Code 128 barcode as a PNG file",
                                        [args] { return WriteCode128(*args); });
    AddTextAndOutput(code128, *args);
    code128->add_option("--height", args->number, "height in pixels (default 80)")
        ->type_name("N")
        ->check(CommandLine::WholeNumber(1, 4000));
}

}  // namespace velmora
