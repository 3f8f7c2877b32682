/*
 * Decides whether a label page fits the loaded media's printable area, as laid out or turned a
 * quarter, and words the operator's line for a mismatch; it keeps no state.
 */
#include "label/label_media.h"

#include <cmath>
#include <cstdio>

#include "app/language.h"

namespace velmora {
namespace {

bool Within(double length, double room) { return length <= room + kLabelFitToleranceMm; }

std::string Millimetres(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 10) / 10);
    return buf;
}

std::string Size(double w, double h) { return Millimetres(w) + "×" + Millimetres(h); }

}  // namespace

// The unturned case wins when both fit. A 90×40 page on a 40×89.6 mm printable area gives
// kRotated: 40 ≤ 40.5 and 90 ≤ 90.1.
LabelFit FitLabelPage(double page_width, double page_height, const LabelMedia& media) {
    const double w = media.PrintableWidth(), h = media.PrintableHeight();
    if (Within(page_width, w) && Within(page_height, h)) return LabelFit::kAsLaidOut;
    if (Within(page_height, w) && Within(page_width, h)) return LabelFit::kRotated;
    return LabelFit::kDoesNotFit;
}

std::string LabelMediaMismatchText(double page_width, double page_height, const LabelMedia& media) {
    return FillPlaceholders(GetText("LabelMediaMismatch", "标签 %1 mm 与打印机纸张 %2 mm 不符"),
                            {Size(page_width, page_height), Size(media.width, media.height)});
}

std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values) {
    int n = 1;
    for (const std::string& v : values) {
        const std::string mark = "%" + std::to_string(n++);
        // Searching from the start for each value lets a translation put %2 before %1; a mark the
        // text lacks is skipped.
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), v);
    }
    return text;
}

}  // namespace velmora
