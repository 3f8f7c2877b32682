#pragma once
// The media a printer queue holds and whether a label page fits on it. Label printers cannot
// scale or cut to size: what does not lie inside the printable area of the loaded label is
// lost, so a page that does not fit is refused before anything is sent.
#include <initializer_list>
#include <string>

namespace velmora {

// A queue's loaded media, in millimetres, with the margins the printer cannot print on.
struct LabelMedia {
    std::string name;  // the PWG media name, for logs
    double width = 0;
    double height = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    double PrintableWidth() const { return width - left - right; }
    double PrintableHeight() const { return height - top - bottom; }
};

enum class LabelFit {
    kAsLaidOut,   // the page fits the printable area as it is
    kRotated,     // it fits turned a quarter (its height across the media)
    kDoesNotFit,  // neither way: the job is refused
};

// Sizes from PPDs come in whole points, so a label may be up to this much larger than the
// printable area and still count as fitting (a third of a dot at 600 dpi of the rounding).
inline constexpr double kLabelFitToleranceMm = 0.5;

LabelFit FitLabelPage(double page_width, double page_height, const LabelMedia& media);

// The operator's line for a page that does not fit: "标签 90×40 mm 与打印机纸张 28.6×88.9 mm
// 不符" in the current language (sizes to a tenth of a millimetre).
std::string LabelMediaMismatchText(double page_width, double page_height, const LabelMedia& media);

// Replaces "%1", "%2"... in a catalogue text by the given values, in order.
std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values);

}  // namespace velmora
