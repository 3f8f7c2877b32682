#pragma once
// Draws a page of device labels with QPainter onto any paint device whose coordinates are
// printer pixels: a QImage, a QPdfWriter at the printer's resolution, a printer. Lengths in
// millimetres become pixels through the label_geometry arithmetic, so the same layout gives
// the same pixels at the same resolution wherever it is drawn.
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSizeF>

#include <string>
#include <vector>

#include "label/label_geometry.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/symbols/code128.h"
#include "label/symbols/qr_encoder.h"

class QPainter;

namespace velmora {

// The font of a label line `cell_px` high (ascent and descent) at `weight`.
QFont LabelFontFor(int cell_px, int weight);

// Maps the layout's font names ("黑体", "微软雅黑") to an installed CJK font, so text metrics
// are those of a Chinese font. Safe to call more than once and from any thread.
void InstallLabelFonts();

// A QR code or Code 128 as it lands on a page: what it must decode to and where to look.
struct LabelSymbol {
    enum class Kind { kQr, kCode128 };
    Kind kind = Kind::kQr;
    int index = 0;        // the component's index in the layout
    int column = 0;       // the label on the page (0-based)
    std::string value;    // the text it carries (UTF-8)
    std::string encoded;  // the bytes the symbol holds (the station's code page)
    PixelRect box;        // the component's box on the page
    PixelRect scanArea;   // the box with the quiet zone a reader needs, clipped to the page
    int modules = 0;      // across the symbol: QR modules per side, bar modules
    int moduleDots = 0;   // printer dots per module across (whole-dot layouts); 0 if stretched
    double moduleDotsStretched = 0;  // the same for a stretched symbol, in fractional dots
    bool drawn = false;   // false: the box cannot hold it, or its text cannot be encoded
};

// The symbol as the operator's lines name it: "二维码“VALUE”" or "条形码“VALUE”".
std::string LabelSymbolName(const LabelSymbol& symbol);

class LabelPainter {
public:
    LabelPainter(const TipsConfig& layout, const LabelDeviceValues& values);

    // Makes the main QR symbol from `content` (UTF-8; encoded in the station's code page).
    // False when it cannot be encoded; the main QR is then left out.
    bool PrepareQr(const std::string& content);
    bool HasQr() const { return qr_.size > 0; }

    // num labels side by side from the top-left corner of the device.
    void DrawLabelPage(QPainter& painter, float mm_per_px_x, float mm_per_px_y) const;
    void DrawLabel(QPainter& painter, const PixelRect& label, float mm_per_px_x, float mm_per_px_y) const;

    // The pixel size of the page the labels cover.
    PixelRect PageRect(float mm_per_px_x, float mm_per_px_y) const;

    // Every QR code and Code 128 the page carries, label after label, in drawing order.
    std::vector<LabelSymbol> Symbols(float mm_per_px_x, float mm_per_px_y) const;

    // The operator's warnings for the layout at `dpi`, in the current language: a symbol with
    // fewer than 2 dots per module, a text over a symbol or its quiet zone. Empty when none.
    std::vector<std::string> Warnings(int dpi) const;

private:
    // The symbol component `index` makes in `rect`; `qr` is the bitmap for a QR code.
    LabelSymbol SymbolOf(int index, const _TIP_LABEL_PARAM& c, const PixelRect& rect, const PixelRect& page,
                         float mm_per_px_y, QrBitmap* qr, Code128Bars* bars) const;
    void DrawQr(QPainter& painter, const QrBitmap& qr, const PixelRect& rect) const;
    std::string TextOf(int index, const _TIP_LABEL_PARAM& c) const;
    // A text component's line as drawn: its caption and value.
    std::string ShownText(int index, const _TIP_LABEL_PARAM& c) const;
    // The box a text component's line covers, from the font's metrics.
    PixelRect TextBox(int index, const _TIP_LABEL_PARAM& c, const PixelRect& rect, float mm_per_px_y) const;
    std::string Caption(int index) const;
    void DrawText(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                  const PixelRect& label, float mm_per_px_y) const;
    void DrawBarcode(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                     float mm_per_px_x, float mm_per_px_y) const;

    const TipsConfig& layout_;
    LabelDeviceValues values_;
    std::string date_;
    std::string content_;  // the main QR code's text
    QrBitmap qr_;
};

// The main QR content and symbol for a delivery: kNone, or kQrFailed when the QR component is
// shown and its content cannot be encoded.
LabelError PrepareLabel(LabelPainter& painter, const TipsConfig& layout, const LabelDeviceValues& values,
                        const std::string& app_link);

// LabelPainter::Warnings for a layout with the designer's sample values (a QR code linking to
// the app takes its own link): what the designer and `label show` tell the operator.
std::vector<std::string> LabelLayoutWarnings(const TipsConfig& layout, int dpi);

// Decodes every QR code and Code 128 of the page as drawn at `dpi` with ZXing: kNone, or
// kNotDecodable with `reason` saying, in the operator's language, which code failed and why
// (and `detail` the same for logs). The page is looked at as the printer gets it, so a text
// over a symbol or its quiet zone, or a module too fine for the dots, fails here.
LabelError VerifyLabelPage(const LabelPainter& painter, int dpi, std::string* reason, std::string* detail);

// Printing's last step before a page leaves: VerifyLabelPage on `delivery`. True when it passed.
bool VerifyLabelDelivery(const LabelPainter& painter, int dpi, LabelDelivery& delivery);

// One page at `dpi` as an image: white, the label page's size, the resolution recorded in it.
QImage RenderLabelImage(const LabelPainter& painter, int dpi);

// One page as a PDF document: page size `page_mm` (the label page when empty), resolution `dpi`.
// With `rotated` the label page is turned a quarter clockwise onto a page of its height by its
// width (`page_mm` then being that page); the turn is a whole number of dots, so whole-dot
// symbols stay whole dots. `origin` (printer pixels) moves the label page off the page's corner,
// past margins the printer cannot print on. False when nothing could be drawn.
bool RenderLabelPdf(const LabelPainter& painter, const TipsConfig& layout, int dpi, QSizeF page_mm, QByteArray* pdf,
                    bool rotated = false, QPoint origin = {});

// The label page's size in millimetres (num labels side by side).
QSizeF LabelPageMillimetres(const TipsConfig& layout);

}  // namespace velmora
