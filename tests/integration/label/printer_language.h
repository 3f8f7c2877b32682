#pragma once
// Test readers for what a label printer's driver sends it: the data turned back into the picture
// the printer would print, one dot a pixel, so the decoders see the printer's own dots.
//  * ZPL from CUPS's rastertolabel: the ~DG graphic it downloads (hex rows with ZPL's run
//    compression) and prints with ^XG;
//  * DYMO's raster: ESC D (bytes per line), ESC B (leading bytes skipped), ESC f 1 n (n blank
//    lines), SYN + a line of dots, ESC E / ESC G (end of label);
//  * EPL2 page mode from rastertolabel: GW graphics, one a row;
//  * our own ZPL: ^GFA graphics placed with ^FO.
#include <QImage>

#include <string>
#include <vector>

namespace velmora::testing {

// The picture (white background, black dots; Format_Grayscale8) or a null image with `why` set
// when the data is not what the reader knows.
QImage ReadZplDownloadedGraphic(const std::string& zpl, std::string* why);
QImage ReadDymoRaster(const std::string& data, std::string* why);
// EPL2 from rastertolabel: "GW0,y,bytes,1" lines of inverted dots (a 0 bit prints) on a
// "q<width>" label.
QImage ReadEplGraphics(const std::string& epl, std::string* why);
// Our own ZPL: the ^PW x ^LL label with each ^FOx,y ^GFA graphic placed on it.
QImage ReadZplFieldGraphics(const std::string& zpl, std::string* why);

// Run lengths (in pixels) of dark and light along row `y` from x0 to x1 (exclusive).
std::vector<int> RunLengths(const QImage& grey, int y, int x0, int x1);

}  // namespace velmora::testing
