#pragma once
// The label page as a CUPS raster (application/vnd.cups-raster), the document a CUPS raster
// driver (rastertolabel and its kind) takes as it is: CUPS sends it to the driver without
// rasterising it again. What the driver expects of the page (bits per dot, colour space, its
// darkness and media settings) comes from the queue's PPD, the way CUPS's own rasterisers read it.
#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <map>
#include <string>

#include <cups/cups.h>
#include <cups/raster.h>

namespace velmora {

inline constexpr const char* kCupsRasterFormat = "application/vnd.cups-raster";

// The page header values a queue's driver wants, as its PPD gives them for the job.
struct DriverRaster {
    bool takesRaster = false;  // a *cupsFilter or *cupsFilter2 of the PPD reads CUPS raster
    unsigned bitsPerColor = 1;                 // 1 or 8
    cups_cspace_t colorSpace = CUPS_CSPACE_K;  // K (ink) or W (light)
    // The rest go to the driver unchanged: darkness, label top, tear-off position and so on.
    unsigned compression = 0;
    unsigned rowCount = 0, rowFeed = 0, rowStep = 0;
    unsigned mediaType = 0;
    int advanceDistance = 0;
    bool cutMedia = false;
    std::string mediaTypeName;  // MediaType, e.g. "Thermal"
};

// Reads `ppd` (the queue's PPD text): every option's choice (`choices`' keyword when it names
// one the PPD has, else its default) in the PPD's order of setting, and the page device values
// they set.
DriverRaster ReadDriverRaster(const std::string& ppd, const std::map<std::string, std::string>& choices);

// The page of printable size `printable_mm` on media `media_mm` (both in millimetres, the
// margins being the difference, left and top given by `margin_mm`) at `dpi`, with `label`
// (printer dots, already turned if it goes on turned) at the printable area's top left corner.
struct RasterPage {
    QSizeF mediaMm;
    QSizeF marginTopLeftMm;
    QSizeF printableMm;
    int dpi = 0;
};

// The PPD CUPS keeps for `queue`, fetched on `http`. False when the queue has none (a raw queue,
// an IPP Everywhere printer) or it could not be read.
bool FetchQueuePpd(http_t* http, const std::string& queue, std::string* ppd);

// One page of CUPS raster as `driver` wants it, written through libcups. False with `error`
// saying why when it could not be written.
bool WriteCupsRaster(const QImage& label, const RasterPage& page, const DriverRaster& driver, QByteArray* out,
                     std::string* error);

}  // namespace velmora
