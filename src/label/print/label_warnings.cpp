// What the designer and `label show` point out before anything is printed: a symbol whose box
// gives too few dots per module for every reader, and a text drawn over a symbol or the quiet
// zone it needs. A stored layout keeps its positions; the operator decides what to move.
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "app/language.h"
#include "label/label_media.h"
#include "label/print/label_renderer.h"

namespace velmora {
namespace {

bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::vector<std::string> LabelPainter::Warnings(int dpi) const {
    std::vector<std::string> out;
    const float mm = MmPerPixel(dpi);
    const std::vector<LabelSymbol> symbols = Symbols(mm, mm);
    const std::string at = std::to_string(dpi);
    for (const LabelSymbol& s : symbols) {
        if (s.column != 0) continue;  // every label of a page is the same
        const double dots = layout_.wholeDots == 1 ? s.moduleDots : s.moduleDotsStretched;
        if (dots < kMinModuleDots)
            out.push_back(FillPlaceholders(
                GetText("LabelModuleTooSmall", "%1的框太小：%2 dpi 时每个模块不足 2 个点，请加大它的框"),
                {LabelSymbolName(s), at}));
    }
    const PixelRect label = LabelRectOnPage(layout_, 0, mm, mm);
    for (std::size_t i = 0; i < layout_.components.size(); ++i) {
        const _TIP_LABEL_PARAM& c = layout_.components[i];
        if (c.bShow != 1 || c.type != kLabelText) continue;
        const int index = static_cast<int>(i);
        const PixelRect ink = TextBox(index, c, ComponentRect(c, label, mm, mm), mm);
        if (ink.Width() <= 0) continue;
        for (const LabelSymbol& s : symbols) {
            if (s.column != 0 || !Overlap(ink, s.scanArea)) continue;
            out.push_back(FillPlaceholders(GetText("LabelTextOverSymbol", "文本“%1”压在%2上，请移开"),
                                           {ShownText(index, c), LabelSymbolName(s)}));
        }
    }
    return out;
}

PixelRect LabelPainter::TextBox(int index, const _TIP_LABEL_PARAM& c, const PixelRect& rect, float mm_per_px_y) const {
    const std::string text = ShownText(index, c);
    if (text.empty()) return {};
    const int cell = TextPixelHeight(c.font, mm_per_px_y);
    const QFontMetricsF metrics(LabelFontFor(cell, TextWeight(c.font)));
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text))));
    // One line, vertically centred in the rectangle (on its top edge when it has no height).
    const int centre = rect.top + rect.Height() / 2;
    return PixelRect{rect.left, centre - cell / 2, rect.left + width, centre - cell / 2 + cell};
}

std::vector<std::string> LabelLayoutWarnings(const TipsConfig& layout, int dpi) {
    const LabelDeviceValues samples{std::string(kLabelSampleCloudId), std::string(kLabelSampleSerial),
                                    std::string(kLabelSampleSim), std::string(kLabelSampleMac)};
    LabelPainter painter(layout, samples);
    if (layout.components.size() >= kLabelFixedCount && layout.components[kLabelIndexQr].bShow == 1)
        painter.PrepareQr(LabelQrContent(layout, samples.cloudId, layout.components[kLabelIndexQr].value));
    return painter.Warnings(dpi);
}

}  // namespace velmora
