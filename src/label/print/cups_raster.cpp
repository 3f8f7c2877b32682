#include "label/print/cups_raster.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// A file in memory for the libcups calls that write to a descriptor.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

    // Everything written so far; false when it cannot be read back.
    bool ReadAll(QByteArray* out) const {
        struct stat st{};
        if (::fstat(fd_, &st) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
        out->resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        while (done < out->size()) {
            const ssize_t n = ::read(fd_, out->data() + done, static_cast<size_t>(out->size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }

private:
    int fd_;
};

struct RasterCloser {
    void operator()(cups_raster_t* r) const { cupsRasterClose(r); }
};

// One PPD option: the order it is set in and its choices' PostScript code.
struct PpdOption {
    double order = 10;
    std::string defaultChoice;
    std::map<std::string, std::string> code;  // choice keyword -> code
    int position = 0;                         // where it comes in the file
};

std::string Trim(std::string s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The quoted value of a PPD main line that may continue on the lines after it.
std::string QuotedValue(std::istream& in, std::string value) {
    value = Trim(value);
    if (value.empty() || value[0] != '"') return value;
    std::string text = value.substr(1);
    std::string line;
    while (text.find('"') == std::string::npos && std::getline(in, line)) text += "\n" + line;
    return text.substr(0, text.find('"'));
}

// True for a filter line whose input is CUPS raster: "application/vnd.cups-raster 50 rastertolabel"
// (*cupsFilter) or "application/vnd.cups-raster application/vnd.zebra-zpl 50 rastertolabel"
// (*cupsFilter2).
bool ReadsCupsRaster(const std::string& filter) {
    return filter.rfind("application/vnd.cups-raster ", 0) == 0;
}

// The "/Key value" pairs of "<</Key value ...>>setpagedevice" code, values as written
// (strings without their parentheses; arrays and dictionaries left out).
void PageDeviceValues(const std::string& code, std::map<std::string, std::string>& values) {
    std::size_t i = 0;
    while ((i = code.find('/', i)) != std::string::npos) {
        std::size_t end = i + 1;
        while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) != 0)) ++end;
        const std::string key = code.substr(i + 1, end - i - 1);
        while (end < code.size() && code[end] == ' ') ++end;
        i = end;
        if (key.empty() || end >= code.size()) continue;
        if (code[end] == '(') {
            const std::size_t close = code.find(')', end);
            if (close == std::string::npos) return;
            values[key] = code.substr(end + 1, close - end - 1);
            i = close + 1;
        } else if (code[end] != '[' && code[end] != '<' && code[end] != '/') {
            std::size_t stop = end;
            while (stop < code.size() && std::strchr(" \t\r\n/>]", code[stop]) == nullptr) ++stop;
            values[key] = code.substr(end, stop - end);
            i = stop;
        }
    }
}

unsigned UnsignedValue(const std::map<std::string, std::string>& values, const char* key, unsigned fallback) {
    const auto it = values.find(key);
    if (it == values.end()) return fallback;
    // A negative value (darkness -1: the printer's own) wraps as the header's unsigned field does.
    return static_cast<unsigned>(std::strtol(it->second.c_str(), nullptr, 10));
}

int Points(double mm) { return static_cast<int>(std::lround(mm / 25.4 * 72.0)); }
double PointsExactly(double mm) { return mm / 25.4 * 72.0; }
unsigned Dots(double points, int dpi) { return static_cast<unsigned>(std::max(1L, std::lround(points * dpi / 72.0))); }

cups_page_header2_t PageHeader(const RasterPage& page, const DriverRaster& driver) {
    cups_page_header2_t h{};
    const double bottom_mm = page.mediaMm.height() - page.marginTopLeftMm.height() - page.printableMm.height();
    h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(page.dpi);
    h.PageSize[0] = static_cast<unsigned>(Points(page.mediaMm.width()));
    h.PageSize[1] = static_cast<unsigned>(Points(page.mediaMm.height()));
    h.Margins[0] = static_cast<unsigned>(Points(page.marginTopLeftMm.width()));
    h.Margins[1] = static_cast<unsigned>(Points(bottom_mm));
    h.ImagingBoundingBox[0] = h.Margins[0];
    h.ImagingBoundingBox[1] = h.Margins[1];
    h.ImagingBoundingBox[2] = static_cast<unsigned>(Points(page.marginTopLeftMm.width() + page.printableMm.width()));
    h.ImagingBoundingBox[3] = static_cast<unsigned>(Points(bottom_mm + page.printableMm.height()));
    h.cupsPageSize[0] = static_cast<float>(page.mediaMm.width() / 25.4 * 72.0);
    h.cupsPageSize[1] = static_cast<float>(page.mediaMm.height() / 25.4 * 72.0);
    for (int i = 0; i < 4; ++i) h.cupsImagingBBox[i] = static_cast<float>(h.ImagingBoundingBox[i]);
    h.NumCopies = 1;
    // The media is whole points, as in PPDs and in the PDF a driver would otherwise get; its
    // margins need not be. The dots follow from those, as CUPS's rasterisers count them.
    const double left_pt = PointsExactly(page.marginTopLeftMm.width());
    const double top_pt = PointsExactly(page.marginTopLeftMm.height());
    const double right_pt = PointsExactly(page.mediaMm.width() - page.marginTopLeftMm.width() - page.printableMm.width());
    h.cupsWidth = Dots(h.PageSize[0] - left_pt - right_pt, page.dpi);
    h.cupsHeight = Dots(h.PageSize[1] - top_pt - PointsExactly(bottom_mm), page.dpi);
    h.cupsBitsPerColor = driver.bitsPerColor;
    h.cupsBitsPerPixel = driver.bitsPerColor;
    h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = driver.colorSpace;
    h.cupsNumColors = 1;
    h.cupsBorderlessScalingFactor = 1.0f;
    h.cupsCompression = driver.compression;
    h.cupsRowCount = driver.rowCount;
    h.cupsRowFeed = driver.rowFeed;
    h.cupsRowStep = driver.rowStep;
    h.cupsMediaType = driver.mediaType;
    h.AdvanceDistance = static_cast<unsigned>(driver.advanceDistance);
    h.CutMedia = driver.cutMedia ? CUPS_CUT_PAGE : CUPS_CUT_NONE;
    std::snprintf(h.MediaType, sizeof h.MediaType, "%s", driver.mediaTypeName.c_str());
    return h;
}

// One line of the page in the driver's pixels: the label's dots where it covers the line,
// blank beyond.
// `page` is RGB32 (what the renderer draws); its grey is read straight off the pixels, which
// QImage's conversion to grey (a colour-space transform) would take many times longer to give.
void FillLine(const QImage& page, unsigned y, const cups_page_header2_t& h, unsigned char* out) {
    const bool ink_is_one = h.cupsColorSpace == CUPS_CSPACE_K;
    const unsigned char blank = ink_is_one ? 0x00 : 0xFF;
    std::fill(out, out + h.cupsBytesPerLine, blank);
    if (y >= static_cast<unsigned>(page.height())) return;
    const QRgb* src = reinterpret_cast<const QRgb*>(page.constScanLine(static_cast<int>(y)));
    const unsigned width = std::min(h.cupsWidth, static_cast<unsigned>(page.width()));
    if (h.cupsBitsPerColor == 8) {
        for (unsigned x = 0; x < width; ++x) {
            const int grey = qGray(src[x]);
            out[x] = static_cast<unsigned char>(ink_is_one ? 255 - grey : grey);
        }
        return;
    }
    // Eight dots a byte, the first in the high bit; a dot's bit is set for ink in K, for paper in W.
    // The page is drawn in black on white, so its pixels are grey (red = green = blue): a dot is
    // ink when its green is under half, the top bit of green clear. This is the loop the raster
    // costs, so it looks at one bit a pixel rather than weighing three channels.
    const auto ink = [](QRgb px) { return (~px >> 15) & 1U; };
    const unsigned char flip = ink_is_one ? 0x00 : 0xFF;
    unsigned x = 0;
    for (; x + 8 <= width; x += 8) {
        unsigned bits = 0;
        for (unsigned i = 0; i < 8; ++i) bits = (bits << 1) | ink(src[x + i]);
        out[x / 8] = static_cast<unsigned char>(bits) ^ flip;
    }
    if (x < width) {
        unsigned bits = 0;
        for (unsigned i = 0; i < 8; ++i) bits = (bits << 1) | (x + i < width ? ink(src[x + i]) : 0U);
        const unsigned char covered = static_cast<unsigned char>(0xFF00 >> (width - x));
        out[x / 8] = static_cast<unsigned char>(((bits ^ flip) & covered) | (blank & ~covered));
    }
}

}  // namespace

DriverRaster ReadDriverRaster(const std::string& ppd, const std::map<std::string, std::string>& choices) {
    DriverRaster driver;
    std::map<std::string, PpdOption> options;
    std::istringstream in(ppd);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string keyword = line.substr(1, colon - 1);
        const std::string value = line.substr(colon + 1);
        if (keyword == "cupsFilter" || keyword == "cupsFilter2") {
            if (ReadsCupsRaster(QuotedValue(in, value))) driver.takesRaster = true;
        } else if (keyword.rfind("OpenUI *", 0) == 0) {
            const std::string name = keyword.substr(8, keyword.find('/') - 8);
            options[name].position = static_cast<int>(options.size());
        } else if (keyword == "OrderDependency") {
            std::istringstream words(value);
            double order = 10;
            std::string section, option;
            if (words >> order >> section >> option && option.size() > 1) options[option.substr(1)].order = order;
        } else if (keyword.rfind("Default", 0) == 0 && keyword.find(' ') == std::string::npos) {
            const auto it = options.find(keyword.substr(7));
            if (it != options.end()) it->second.defaultChoice = Trim(value);
        } else if (const std::size_t space = keyword.find(' '); space != std::string::npos) {
            const auto it = options.find(keyword.substr(0, space));
            if (it == options.end()) continue;
            const std::string choice = keyword.substr(space + 1, keyword.find('/') - space - 1);
            it->second.code[choice] = QuotedValue(in, value);
        }
    }
    std::vector<const std::pair<const std::string, PpdOption>*> ordered;
    for (const auto& o : options) ordered.push_back(&o);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return a->second.order != b->second.order ? a->second.order < b->second.order
                                                  : a->second.position < b->second.position;
    });
    std::map<std::string, std::string> values;
    for (const auto* o : ordered) {
        const auto chosen = choices.find(o->first);
        const bool known = chosen != choices.end() && o->second.code.count(chosen->second) != 0;
        const auto code = o->second.code.find(known ? chosen->second : o->second.defaultChoice);
        if (code != o->second.code.end()) PageDeviceValues(code->second, values);
    }
    driver.bitsPerColor = UnsignedValue(values, "cupsBitsPerColor", 1);
    driver.colorSpace = static_cast<cups_cspace_t>(UnsignedValue(values, "cupsColorSpace", CUPS_CSPACE_K));
    // Our page is one grey channel: a driver that wants colour, or grey in other depths, gets PDF.
    if ((driver.bitsPerColor != 1 && driver.bitsPerColor != 8) ||
        (driver.colorSpace != CUPS_CSPACE_K && driver.colorSpace != CUPS_CSPACE_W))
        driver.takesRaster = false;
    driver.compression = UnsignedValue(values, "cupsCompression", 0);
    driver.rowCount = UnsignedValue(values, "cupsRowCount", 0);
    driver.rowFeed = UnsignedValue(values, "cupsRowFeed", 0);
    driver.rowStep = UnsignedValue(values, "cupsRowStep", 0);
    driver.mediaType = UnsignedValue(values, "cupsMediaType", 0);
    driver.advanceDistance = static_cast<int>(UnsignedValue(values, "AdvanceDistance", 0));
    driver.cutMedia = UnsignedValue(values, "CutMedia", 0) != 0 || values["CutMedia"] == "true";
    driver.mediaTypeName = values["MediaType"];
    return driver;
}

bool FetchQueuePpd(http_t* http, const std::string& queue, std::string* ppd) {
    MemoryFile file("velmora-queue-ppd");
    if (!file.ok()) return false;
    const std::string resource = "/printers/" + queue + ".ppd";
    if (cupsGetFd(http, resource.c_str(), file.fd()) != HTTP_STATUS_OK) return false;
    QByteArray text;
    if (!file.ReadAll(&text)) return false;
    *ppd = text.toStdString();
    return !ppd->empty();
}

bool WriteCupsRaster(const QImage& label, const RasterPage& page, const DriverRaster& driver, QByteArray* out,
                     std::string* error) {
    MemoryFile file("velmora-label-raster");
    if (!file.ok()) {
        *error = std::string("no memory file for the raster: ") + std::strerror(errno);
        return false;
    }
    cups_page_header2_t header = PageHeader(page, driver);
    const QImage rgb = label.format() == QImage::Format_RGB32 ? label : label.convertToFormat(QImage::Format_RGB32);
    {
        std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(file.fd(), CUPS_RASTER_WRITE));
        if (!raster || !cupsRasterWriteHeader2(raster.get(), &header)) {
            *error = std::string("libcups could not start the raster: ") + cupsRasterErrorString();
            return false;
        }
        // The whole page in one write: line by line, the writes to the file cost more than the dots.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(header.cupsBytesPerLine) * header.cupsHeight);
        for (unsigned y = 0; y < header.cupsHeight; ++y)
            FillLine(rgb, y, header, pixels.data() + static_cast<std::size_t>(y) * header.cupsBytesPerLine);
        const auto size = static_cast<unsigned>(pixels.size());
        if (cupsRasterWritePixels(raster.get(), pixels.data(), size) != size) {
            *error = std::string("libcups could not write the raster: ") + cupsRasterErrorString();
            return false;
        }
    }
    if (!file.ReadAll(out)) {
        *error = std::string("the raster could not be read back: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace velmora
