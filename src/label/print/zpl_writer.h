#pragma once
// The label page in ZPL II, for Zebra-language printers fed raw: the station draws the page in
// the printer's own dots (symbols in whole dots, texts in the layout's CJK font) and sends it as
// one ^GFA graphic, so the printer prints exactly the page that was read back before sending.
//
// Why a graphic and not the printer's ^BQ / ^BC and fonts: the station's QR code holds the
// text in the station's code page (GBK) at level L, as every other output and station prints
// it; ^BQ would need ^CI28 and carry UTF-8 (other bytes for any Chinese text) with the
// printer's own mask and version choices, ^BC picks its own code sets, and the printer's
// built-in fonts have no Chinese glyphs. One graphic gives the same label on every printer.
#include <QImage>

#include <string>

namespace velmora {

// A ZPL document printing `page` (any format; a pixel darker than mid-grey is a dot) once:
// ^XA, ^PW/^LL the page's size in dots, ^FO0,0 ^GFA with ZPL's compressed hex, ^XZ.
std::string LabelPageZpl(const QImage& page);

}  // namespace velmora
