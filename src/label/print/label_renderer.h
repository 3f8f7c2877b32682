#pragma once
// Draws a page of device labels with QPainter onto any paint device whose coordinates are
// printer pixels: a QImage, a QPdfWriter at the printer's resolution, a printer. Lengths in
// millimetres become pixels through the label_geometry arithmetic, so the same layout gives
// the same pixels at the same resolution wherever it is drawn.
#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <string>

#include "label/label_geometry.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/symbols/qr_encoder.h"

class QPainter;

namespace velmora {

// Maps the layout's font names ("黑体", "微软雅黑") to an installed CJK font, so text metrics
// are those of a Chinese font. Safe to call more than once and from any thread.
void InstallLabelFonts();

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

private:
    std::string TextOf(int index, const _TIP_LABEL_PARAM& c) const;
    std::string Caption(int index) const;
    void DrawText(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                  const PixelRect& label, float mm_per_px_y) const;
    void DrawBarcode(QPainter& painter, const _TIP_LABEL_PARAM& c, int index, const PixelRect& rect,
                     float mm_per_px_x, float mm_per_px_y) const;

    const TipsConfig& layout_;
    LabelDeviceValues values_;
    std::string date_;
    QrBitmap qr_;
};

// The main QR content and symbol for a delivery: kNone, or kQrFailed when the QR component is
// shown and its content cannot be encoded.
LabelError PrepareLabel(LabelPainter& painter, const TipsConfig& layout, const LabelDeviceValues& values,
                        const std::string& app_link);

// One page at `dpi` as an image: white, the label page's size, the resolution recorded in it.
QImage RenderLabelImage(const LabelPainter& painter, int dpi);

// One page as a PDF document: page size `page_mm` (the label page when empty), resolution `dpi`.
// False when nothing could be drawn.
bool RenderLabelPdf(const LabelPainter& painter, const TipsConfig& layout, int dpi, QSizeF page_mm, QByteArray* pdf);

// The label page's size in millimetres (num labels side by side).
QSizeF LabelPageMillimetres(const TipsConfig& layout);

}  // namespace velmora
