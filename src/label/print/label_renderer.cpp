/*
 * Turns a label layout and one device's values into pixels through QPainter, whatever surface the
 * painter draws on. DrawLabelPage walks the columns, and DrawLabel draws the shown components of
 * one column by type; QR codes and bars are first built one pixel per module, then stretched.
 * Symbols walks the same components by the same rules without drawing, so a checker knows where a
 * code lies and what it holds. PrepareLabel has to run before either, or the main QR code is left
 * out of both. RenderLabelImage and RenderLabelPdf supply the surface around a DrawLabelPage call.
 */
#include "label/print/label_renderer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "label/label_media.h"
#include "label/symbols/code128.h"
#include "app/language.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

// The face every label text is drawn in; the layout files and older stations name it so.
const QString kLabelFace = QStringLiteral("黑体");
// Installed by fonts-wqy-microhei; Qt falls back to it per character anyway, but only an
// explicit mapping gives Chinese metrics to the whole line.
const QString kCjkFace = QStringLiteral("WenQuanYi Micro Hei");

// One byte per module, asked of `black` in module coordinates. Rows are reached through scanLine
// because QImage pads them to whole 32-bit words: 21 modules take 24 bytes a row.
QImage SymbolImage(int modules_w, int modules_h, const auto& black) {
    QImage img(modules_w, modules_h, QImage::Format_Grayscale8);
    for (int y = 0; y < modules_h; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < modules_w; ++x) line[x] = black(x, y) ? 0 : 255;
    }
    return img;
}

// Stretches a symbol into a rectangle by repeating pixels, never blending them: a scanner
// wants hard edges, and the printer gets exactly the pixels the rectangle asks for.
void StretchInto(QPainter& painter, const QImage& symbol, int left, int top, int width, int height) {
    if (symbol.isNull() || width <= 0 || height <= 0) return;
    // One bit per pixel: a PDF then carries the symbol losslessly instead of as a JPEG.
    const QImage scaled = symbol.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
    if (painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Pdf) {
        // A PDF holds the picture in points, not in the printer's dots: an edge that lands a
        // hair past a dot boundary makes the rasteriser give the picture one dot more, and
        // some module one dot wider. Inset by a hundredth of a dot, every edge rounds home.
        constexpr double kInset = 0.01;
        // A symbol at left 10 and 50 dots wide is drawn from 10.01 to 59.99.
        painter.drawImage(QRectF(left + kInset, top + kInset, width - 2 * kInset, height - 2 * kInset), scaled);
        return;
    }
    painter.drawImage(QPoint(left, top), scaled);
}

// A font whose line (ascent + descent) is `cell_px` pixels high: layouts give the height of
// the whole line, while Qt sizes a font by its em.
QFont LabelFont(int cell_px, int weight) {
    QFont font(kLabelFace);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    // Measured once per process, on the first call, so the font substitutions must be installed by
    // then. If a 1000 px em gives a line of 1170 px, the ratio is 0.855 and a 40 px cell gets a 34
    // px em. The probe has normal weight; its ratio serves the other weights too.
    static const double em_per_line = [] {
        QFont probe(kLabelFace);
        probe.setPixelSize(1000);
        const QFontMetricsF m(probe);
        const double line = m.ascent() + m.descent();
        return line > 0 ? 1000.0 / line : 1.0;
    }();
    // Qt refuses a pixel size of 0 or less, so a tiny cell still gets 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(cell_px * em_per_line))));
    return font;
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

// Qt's substitution table is shared by the whole process. call_once also holds back a second
// thread until the first has entered all the names, so it does not go on to measure a font with
// half the mapping.
void InstallLabelFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const QString& name : {kLabelFace, QStringLiteral("微软雅黑"), QStringLiteral("SimHei"),
                                    QStringLiteral("Microsoft YaHei")}) {
            QFont::insertSubstitution(name, kCjkFace);
        }
    });
}

// `layout` is kept by reference and must outlive the painter; the values are copied. The date is
// taken once here, so a page drawn and checked across midnight shows one date.
LabelPainter::LabelPainter(const TipsConfig& layout, const LabelDeviceValues& values)
    : layout_(layout), values_(values), date_(LabelDateToday()) {
    InstallLabelFonts();
}

// content_ keeps the UTF-8 text because SymbolOf converts it again in the same way, to know the
// bytes a reader must return.
bool LabelPainter::PrepareQr(const std::string& content) {
    content_ = content;
    return MakeQrBitmap(Utf8ToAnsi(content), qr_);
}

// The last column's right edge is the page's right edge, so moving its left edge to 0 spans all
// the columns: a third label from 800 to 1200 gives a page 1200 wide. A `num` below 1 counts as
// one label here, though DrawLabelPage then draws none.
PixelRect LabelPainter::PageRect(float mm_per_px_x, float mm_per_px_y) const {
    const int columns = std::max(1, layout_.num);
    PixelRect page = LabelRectOnPage(layout_, columns - 1, mm_per_px_x, mm_per_px_y);
    page.left = 0;
    return page;
}

void LabelPainter::DrawLabelPage(QPainter& painter, float mm_per_px_x, float mm_per_px_y) const {
    for (int k = 0; k < layout_.num; ++k)
        DrawLabel(painter, LabelRectOnPage(layout_, k, mm_per_px_x, mm_per_px_y), mm_per_px_x, mm_per_px_y);
}

// The language is the layout's, not the operator's: `en` must be exactly 1 for English, and any
// other value gives Chinese.
std::string LabelPainter::Caption(int index) const {
    const bool en = layout_.en == 1;
    switch (index) {
        case kLabelIndexSerial: return en ? "SN:" : "序列号:";
        case kLabelIndexDate: return en ? "Date:" : "日期:";
        case kLabelIndexSim: return en ? "ICCID:" : "流量卡号:";
        case kLabelIndexMac: return "MAC:";
        default: return {};
    }
}

// For the four device fields the layout's own value is ignored, even when the device value is
// empty.
std::string LabelPainter::TextOf(int index, const _TIP_LABEL_PARAM& c) const {
    switch (index) {
        case kLabelIndexSerial: return values_.serial;
        case kLabelIndexDate: return date_;
        case kLabelIndexSim: return values_.sim;
        case kLabelIndexMac: return values_.mac;
        default: return c.value;
    }
}

// Components are drawn in layout order, so a later one covers an earlier one. The position in the
// list also carries meaning: the fixed indices select the main QR code and the device values.
void LabelPainter::DrawLabel(QPainter& painter, const PixelRect& label, float mm_per_px_x, float mm_per_px_y) const {
    for (std::size_t i = 0; i < layout_.components.size(); ++i) {
        const _TIP_LABEL_PARAM& c = layout_.components[i];
        if (c.bShow != 1) continue;
        const int index = static_cast<int>(i);
        const PixelRect r = ComponentRect(c, label, mm_per_px_x, mm_per_px_y);
        // The main QR code uses the bitmap made by PrepareQr and does not fall back to c.value. A
        // component of another type at this index goes through the switch like the rest.
        if (index == kLabelIndexQr && c.type == kLabelQrCode) {
            if (qr_.size > 0) DrawQr(painter, qr_, r);
            continue;
        }
        switch (c.type) {
            case kLabelText: DrawText(painter, c, index, r, label, mm_per_px_y); break;
            case kLabelImage: {
                const QString path = Q(c.value);
                // A picture that is not there or cannot be loaded is skipped, and the rest of the
                // label is still drawn.
                if (c.value.empty() || !QFileInfo(path).isFile()) break;
                const QImage picture(path);
                if (picture.isNull() || r.Width() <= 0 || r.Height() <= 0) break;
                // The smoothing hint is meant for pictures; restore takes it off again before the
                // same painter draws a symbol, which needs hard edges.
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(QRect(r.left, r.top, r.Width(), r.Height()), picture);
                painter.restore();
                break;
            }
            case kLabelLine:
                if (r.Width() > 0 && r.Height() > 0) painter.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::black);
                break;
            case kLabelBarcode: DrawBarcode(painter, c, index, r, mm_per_px_x, mm_per_px_y); break;
            case kLabelQrCode: {
                // This code's own text is encoded afresh for each label. When that fails nothing
                // is drawn, and Symbols leaves it out as well.
                QrBitmap own;
                if (MakeQrBitmap(Utf8ToAnsi(c.value), own)) DrawQr(painter, own, r);
                break;
            }
            default: break;
        }
    }
}

// With `flag` 1 and English captions, serial A12 becomes "SN:A12". An empty device value still
// yields its caption, so DrawText prints "SN:" alone.
std::string LabelPainter::ShownText(int index, const _TIP_LABEL_PARAM& c) const {
    std::string text = TextOf(index, c);
    if (index >= kLabelIndexSerial && index <= kLabelIndexMac && c.flag == 1) text = Caption(index) + text;
    return text;
}

// The substitutions go in first because LabelFont keeps the line ratio it measures on its first
// call.
QFont LabelFontFor(int cell_px, int weight) {
    InstallLabelFonts();
    return LabelFont(cell_px, weight);
}

void LabelPainter::DrawQr(QPainter& painter, const QrBitmap& qr, const PixelRect& r) const {
    const QImage symbol = SymbolImage(qr.size, qr.size, [&](int x, int y) { return qr.Black(x, y); });
    // Stretching fills the box exactly, at the price of uneven modules: 21 modules over 100 pixels
    // come out 4 or 5 pixels wide. With whole dots the symbol takes the size QrDots gives, and 0
    // dots means it is not drawn.
    if (layout_.wholeDots != 1) return StretchInto(painter, symbol, r.left, r.top, r.Width(), r.Height());
    const SymbolDots dots = QrDots(r, qr.size);
    if (dots.dots > 0) StretchInto(painter, symbol, dots.left, dots.top, dots.width, dots.height);
}

void LabelPainter::DrawText(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                            const PixelRect& label, float mm_per_px_y) const {
    const std::string text = ShownText(index, c);
    if (text.empty()) return;
    // Fixed texts have no width: the line may run to the label's right edge and beyond.
    const QRect box(rect.left, rect.top, rect.Width() + label.right, rect.Height());
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(LabelFont(TextPixelHeight(c.font, mm_per_px_y), TextWeight(c.font)));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, Q(text));
    painter.restore();
}

void LabelPainter::DrawBarcode(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                               float mm_per_px_x, float mm_per_px_y) const {
    // The date is not among these, so a barcode at the date's index encodes the layout's own
    // value. SymbolOf makes the same test; the two must agree, or the check would expect a text
    // the bars do not carry.
    const bool device_value = index == kLabelIndexSerial || index == kLabelIndexSim || index == kLabelIndexMac;
    const std::string encoded = device_value ? TextOf(index, c) : c.value;
    Code128Bars bars;
    // Text that cannot be encoded leaves out the readable line too, not just the bars.
    if (!bars.Encode(Utf8ToAnsi(encoded).c_str())) return;
    const BarcodePixels split = BarcodeSplit(c, rect, mm_per_px_y);
    // One pixel per module (wide modules wider), stretched over the component's width.
    const int modules = bars.Width();
    // Unrolls the elements into single modules: with a wide ratio of 3, a narrow bar and a wide
    // space become 1000. The row must reach Width() entries, since SymbolImage reads that many.
    std::vector<bool> row;
    row.reserve(static_cast<std::size_t>(modules));
    for (int i = 0; i < bars.Count(); ++i)
        for (int w = bars.Wide(i) ? bars.WideRatio() : 1; w > 0; --w) row.push_back(bars.Bar(i));
    const QImage symbol = SymbolImage(modules, 1, [&](int x, int) { return row[static_cast<std::size_t>(x)]; });
    if (layout_.wholeDots != 1) {
        StretchInto(painter, symbol, rect.left, rect.top, rect.Width(), split.barHeight);
    } else {
        const SymbolDots dots = BarDots(rect, modules);
        if (dots.dots > 0) StretchInto(painter, symbol, dots.left, rect.top, dots.width, split.barHeight);
    }

    // The caption is added for the eye only: the bars hold A12 while the line below may read
    // "SN:A12".
    std::string human = encoded;
    if (device_value && c.flag == 1) human = Caption(index) + human;
    if (split.textHeight <= 0) return;
    const int one_mm = MmToPixels(1.0, mm_per_px_x);
    // The box starts 1 mm inside the left edge but ends at the right edge. At 203 dpi that is
    // about 8 pixels: a component from 100 to 500 gets a box from 108 to 500, and the text is
    // centred at 304, not 300.
    const QRect box(rect.left + one_mm, rect.bottom - split.textHeight, rect.right - (rect.left + one_mm),
                    split.textHeight);
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(LabelFont(split.textHeight, 400));
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, Q(human));
    painter.restore();
}

// The filters and rectangles here must stay in step with DrawLabel, or VerifyLabelPage would look
// for a code in the wrong place.
std::vector<LabelSymbol> LabelPainter::Symbols(float mm_per_px_x, float mm_per_px_y) const {
    std::vector<LabelSymbol> out;
    const PixelRect page = PageRect(mm_per_px_x, mm_per_px_y);
    for (int k = 0; k < layout_.num; ++k) {
        const PixelRect label = LabelRectOnPage(layout_, k, mm_per_px_x, mm_per_px_y);
        for (std::size_t i = 0; i < layout_.components.size(); ++i) {
            const _TIP_LABEL_PARAM& c = layout_.components[i];
            const int index = static_cast<int>(i);
            if (c.bShow != 1 || (c.type != kLabelQrCode && c.type != kLabelBarcode)) continue;
            QrBitmap own;
            Code128Bars bars;
            LabelSymbol symbol = SymbolOf(index, c, ComponentRect(c, label, mm_per_px_x, mm_per_px_y), page,
                                          mm_per_px_y, &own, &bars);
            if (symbol.modules == 0) continue;  // nothing to draw: its text cannot be encoded
            symbol.column = k;
            out.push_back(std::move(symbol));
        }
    }
    return out;
}

// An early return leaves `modules` at 0, which Symbols takes as no symbol at all. Once `modules`
// is set, `drawn` tells whether the box can hold it, by the conditions the drawing methods apply.
LabelSymbol LabelPainter::SymbolOf(int index, const _TIP_LABEL_PARAM& c, const PixelRect& rect, const PixelRect& page,
                                   float mm_per_px_y, QrBitmap* qr, Code128Bars* bars) const {
    LabelSymbol s;
    s.index = index;
    s.box = rect;
    int quiet_x = 0, quiet_y = 0;  // the quiet zone outside the box, in pixels
    if (c.type == kLabelQrCode) {
        s.kind = LabelSymbol::Kind::kQr;
        const bool main = index == kLabelIndexQr;
        if (main) {
            s.value = content_;
            if (qr_.size == 0) return s;
            *qr = qr_;
        } else {
            s.value = c.value;
            if (!MakeQrBitmap(Utf8ToAnsi(c.value), *qr)) return s;
        }
        s.encoded = Utf8ToAnsi(s.value);
        s.modules = qr->size;
        // The shorter side decides: a box of 100 by 120 pixels with 25 modules gives 4.0.
        s.moduleDotsStretched = static_cast<double>(std::min(rect.Width(), rect.Height())) / s.modules;
        if (layout_.wholeDots == 1) {
            s.moduleDots = QrDots(rect, s.modules).dots;
            s.drawn = s.moduleDots > 0;
        } else {
            // Below one pixel per module, stretching would drop whole modules.
            s.drawn = rect.Width() >= s.modules && rect.Height() >= s.modules;
            // Rounded up so the zone is not cut short: 25 modules in 110 pixels are 4.4 pixels
            // each, so a zone of 4 modules would take 18 pixels. With whole dots it stays 0 and
            // the scan area is the box itself.
            quiet_x = static_cast<int>(std::ceil(kQrQuietModules * rect.Width() / static_cast<double>(s.modules)));
            quiet_y = static_cast<int>(std::ceil(kQrQuietModules * rect.Height() / static_cast<double>(s.modules)));
        }
    } else {
        s.kind = LabelSymbol::Kind::kCode128;
        const bool device_value = index == kLabelIndexSerial || index == kLabelIndexSim || index == kLabelIndexMac;
        s.value = device_value ? TextOf(index, c) : c.value;
        s.encoded = Utf8ToAnsi(s.value);
        if (!bars->Encode(s.encoded.c_str())) return s;
        s.modules = bars->Width();
        s.moduleDotsStretched = static_cast<double>(rect.Width()) / s.modules;
        const bool has_bars = BarcodeSplit(c, rect, mm_per_px_y).barHeight > 0;
        if (layout_.wholeDots == 1) {
            s.moduleDots = BarDots(rect, s.modules).dots;
            s.drawn = has_bars && s.moduleDots > 0;
        } else {
            s.drawn = has_bars && rect.Width() >= s.modules;
            // Bars are read across, so they get room at the sides only and quiet_y stays 0.
            quiet_x = static_cast<int>(
                std::ceil(kCode128QuietModules * rect.Width() / static_cast<double>(s.modules)));
        }
    }
    // The clipping matters because QImage::copy fills whatever lies outside the image with zero,
    // which is black in this format and would spoil the quiet zone.
    s.scanArea = PixelRect{std::max(page.left, rect.left - quiet_x), std::max(page.top, rect.top - quiet_y),
                           std::min(page.right, rect.right + quiet_x), std::min(page.bottom, rect.bottom + quiet_y)};
    return s;
}

LabelError PrepareLabel(LabelPainter& painter, const TipsConfig& layout, const LabelDeviceValues& values,
                        const std::string& app_link) {
    // Comes first because the QR component is looked up by its fixed index just below.
    if (layout.components.size() < kLabelFixedCount) return LabelError::kTooFewComponents;
    if (layout.components[kLabelIndexQr].bShow == 1 &&
        !painter.PrepareQr(LabelQrContent(layout, values.cloudId, app_link)))
        return LabelError::kQrFailed;
    return LabelError::kNone;
}

// Two labels of 50 by 30 mm make a page of 100 by 30.
QSizeF LabelPageMillimetres(const TipsConfig& layout) {
    return QSizeF(layout.width * std::max(1, layout.num), layout.height);
}

QImage RenderLabelImage(const LabelPainter& painter, int dpi) {
    const float mm = MmPerPixel(dpi);
    const PixelRect page = painter.PageRect(mm, mm);
    // At least one pixel each way, as QPainter cannot paint on a null image. A new QImage holds
    // arbitrary pixels, hence the white fill.
    QImage image(std::max(1, page.Width()), std::max(1, page.Height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    // PNG and QImage record dots per metre: 203 dpi becomes 7992.
    const int dots_per_metre = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dots_per_metre);
    image.setDotsPerMeterY(dots_per_metre);
    QPainter p(&image);
    painter.DrawLabelPage(p, mm, mm);
    p.end();
    return image;
}

bool RenderLabelPdf(const LabelPainter& painter, const TipsConfig& layout, int dpi, QSizeF page_mm, QByteArray* pdf,
                    bool rotated, QPoint origin) {
    // An empty size falls back to the layout's, which can be empty too. After a false result `pdf`
    // may hold part of a document, so go by the result.
    if (page_mm.isEmpty()) page_mm = LabelPageMillimetres(layout);
    if (page_mm.isEmpty() || dpi <= 0) return false;
    pdf->clear();
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the writer before the buffer it writes to is closed.
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("printer"));
        writer.setCreator(QStringLiteral("Velmora"));
        writer.setResolution(dpi);
        // Without margins the painter's origin is the paper's corner, and at this resolution one
        // unit is one printer dot, as in RenderLabelImage.
        writer.setPageLayout(QPageLayout(QPageSize(page_mm, QPageSize::Millimeter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
        QPainter p;
        if (!p.begin(&writer)) return false;
        const float mm = MmPerPixel(dpi);
        p.translate(origin);
        // The origin is applied before the turn, so it is measured along the paper's axes. For a
        // label page of 800 by 480 dots, corner (0, 0) lands on (480, 0) and (800, 0) on (480,
        // 800).
        if (rotated) {
            // (x, y) -> (height - y, x): the label's top edge along the page's right side.
            p.translate(painter.PageRect(mm, mm).Height(), 0);
            p.rotate(90);
        }
        painter.DrawLabelPage(p, mm, mm);
        // Ended by hand because the destructor would swallow a failure to finish the document.
        if (!p.end()) return false;
    }
    buffer.close();
    return !pdf->isEmpty();
}

std::string LabelSymbolName(const LabelSymbol& s) {
    return FillPlaceholders(s.kind == LabelSymbol::Kind::kQr ? GetText("LabelQrNamed", "二维码“%1”")
                                                             : GetText("LabelBarcodeNamed", "条形码“%1”"),
                            {s.value});
}

}  // namespace velmora
