// Every page is read back before it leaves, the way a scanner on the line will read it: a label
// whose code does not scan is worse than none, it goes on a box and fails at the customer's.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>

#include <string>

#include "app/language.h"
#include "label/label_media.h"
#include "label/print/label_renderer.h"

namespace velmora {
namespace {

// What the reader found in the symbol's scan area: the bytes of every code of its kind.
std::vector<std::string> Read(const QImage& page, const LabelSymbol& s) {
    // Greyscale gives the reader one brightness byte per pixel. The view only points into `area`,
    // which must live until the reading is done, and it needs the row length because rows are
    // padded: 101 pixels take 104 bytes.
    const QImage area =
        page.copy(s.scanArea.left, s.scanArea.top, s.scanArea.Width(), s.scanArea.Height()).convertToFormat(
            QImage::Format_Grayscale8);
    ZXing::ImageView view(area.constBits(), area.width(), area.height(), ZXing::ImageFormat::Lum,
                          static_cast<int>(area.bytesPerLine()));
    ZXing::DecodeHints hints;
    // Only the symbol's own kind is searched, so a nearby code of the other kind is not taken for
    // it.
    hints.setFormats(s.kind == LabelSymbol::Kind::kQr ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::Code128);
    std::vector<std::string> found;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        // The raw bytes, not the decoded text, are kept: they compare directly with `encoded`,
        // without the reader guessing a character set.
        const auto& bytes = r.bytes();
        found.emplace_back(bytes.begin(), bytes.end());
    }
    return found;
}

}  // namespace

// Stops at the first symbol that fails. `reason` and `detail` must not be null; they are written
// only on failure.
LabelError VerifyLabelPage(const LabelPainter& painter, int dpi, std::string* reason, std::string* detail) {
    const float mm = MmPerPixel(dpi);
    const std::vector<LabelSymbol> symbols = painter.Symbols(mm, mm);
    // A page without codes passes without being rendered.
    if (symbols.empty()) return LabelError::kNone;
    const QImage page = RenderLabelImage(painter, dpi);
    const std::string at_dpi = " at " + std::to_string(dpi) + " dpi";
    for (const LabelSymbol& s : symbols) {
        const std::string which = (s.kind == LabelSymbol::Kind::kQr ? "QR code \"" : "Code 128 \"") + s.value +
                                  "\" (component " + std::to_string(s.index) + ", label " +
                                  std::to_string(s.column + 1) + ")";
        // Tested before reading, so the operator hears that the box is too small rather than that
        // the code is unreadable.
        if (!s.drawn) {
            *reason = FillPlaceholders(GetText("LabelSymbolTooSmall", "%1的框太小，%2 dpi 时放不下，标签未打印"),
                                       {LabelSymbolName(s), std::to_string(dpi)});
            *detail = which + ": its box is too small for " + std::to_string(s.modules) + " modules" + at_dpi;
            return LabelError::kNotDecodable;
        }
        const std::vector<std::string> found = Read(page, s);
        bool match = false;
        // One match is enough, because the scan area may also take in a neighbouring code of the
        // same kind.
        for (const std::string& f : found) match = match || f == s.encoded;
        if (match) continue;
        if (found.empty()) {
            *reason = FillPlaceholders(GetText("LabelSymbolUnreadable", "%1无法识别，标签未打印"), {LabelSymbolName(s)});
            *detail = which + " does not decode" + at_dpi;
        } else {
            *reason = FillPlaceholders(GetText("LabelSymbolMisread", "%1识别为“%2”，标签未打印"),
                                       {LabelSymbolName(s), found.front()});
            *detail = which + " decodes as \"" + found.front() + "\"" + at_dpi;
        }
        return LabelError::kNotDecodable;
    }
    return LabelError::kNone;
}

// Replaces whatever error `delivery` held before, also when the page passes.
bool VerifyLabelDelivery(const LabelPainter& painter, int dpi, LabelDelivery& delivery) {
    delivery.error = VerifyLabelPage(painter, dpi, &delivery.reason, &delivery.detail);
    return delivery.ok();
}

}  // namespace velmora
