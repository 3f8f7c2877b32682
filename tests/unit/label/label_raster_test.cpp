// The CUPS raster a driver queue is sent: what the queue's PPD asks of it, and the page read back
// through libcups as a driver reads it.
#include <gtest/gtest.h>

#include <QPainter>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "label/print/cups_raster.h"

namespace velmora {
namespace {

// A PPD in the form CUPS's label drivers have, with `extra` lines added.
std::string Ppd(const std::string& filter, const std::string& extra = {}) {
    return "*PPD-Adobe: \"4.3\"\n"
           "*cupsFilter: \"" + filter + "\"\n"
           "*OpenUI *Resolution/Resolution: PickOne\n"
           "*OrderDependency: 10 AnySetup *Resolution\n"
           "*DefaultResolution: 203dpi\n"
           "*Resolution 203dpi/203dpi: \"<</HWResolution[203 203]/cupsBitsPerColor 1/cupsRowStep 0/cupsColorSpace 3>>setpagedevice\"\n"
           "*Resolution 300dpi/300dpi: \"<</HWResolution[300 300]/cupsBitsPerColor 8/cupsRowStep 0/cupsColorSpace 0>>setpagedevice\"\n"
           "*CloseUI: *Resolution\n"
           "*OpenUI *zeLabelTop/Label Top: PickOne\n"
           "*OrderDependency: 20 AnySetup *zeLabelTop\n"
           "*DefaultzeLabelTop: 200\n"
           "*zeLabelTop 200/Default: \"<</cupsRowStep 200>>setpagedevice\"\n"
           "*zeLabelTop -5/-5: \"<</cupsRowStep -5>>setpagedevice\"\n"
           "*CloseUI: *zeLabelTop\n"
           "*OpenUI *MediaType/Media Type: PickOne\n"
           "*OrderDependency: 20 AnySetup *MediaType\n"
           "*DefaultMediaType: Saved\n"
           "*MediaType Saved/Printer Default: \"\"\n"
           "*MediaType Direct/Direct Thermal Media: \"<</MediaType(Direct)>>setpagedevice\"\n"
           "*CloseUI: *MediaType\n"
           "*OpenUI *Darkness/Darkness: PickOne\n"
           "*OrderDependency: 20 AnySetup *Darkness\n"
           "*DefaultDarkness: -1\n"
           "*Darkness -1/Printer Default: \"<</cupsCompression -1>>setpagedevice\"\n"
           "*Darkness 10/10: \"<</cupsCompression 34>>setpagedevice\"\n"
           "*CloseUI: *Darkness\n" +
           extra;
}

TEST(LabelRasterTest, ThePpdSaysWhatTheDriverWants) {
    const std::string raster = "application/vnd.cups-raster 50 rastertolabel";
    struct Case {
        const char* name;
        std::string ppd;
        std::map<std::string, std::string> choices;
        bool takes;
        unsigned bits;
        cups_cspace_t space;
        unsigned rowStep;
        unsigned compression;
        const char* mediaType;
    };
    const Case cases[] = {
        // The defaults, the later option (order 20) setting cupsRowStep after the resolution.
        {"defaults", Ppd(raster), {}, true, 1, CUPS_CSPACE_K, 200, static_cast<unsigned>(-1), ""},
        // The job's and the queue's choices; one the PPD does not have leaves the default.
        {"chosen", Ppd(raster), {{"Resolution", "300dpi"}, {"Darkness", "10"}, {"MediaType", "Direct"}}, true, 8,
         CUPS_CSPACE_W, 200, 34, "Direct"},
        {"unknown choice", Ppd(raster), {{"Resolution", "600dpi"}}, true, 1, CUPS_CSPACE_K, 200,
         static_cast<unsigned>(-1), ""},
        {"cupsFilter2", Ppd("application/pdf 0 -", "*cupsFilter2: \"application/vnd.cups-raster application/vnd.zebra-zpl 50 rastertolabel\"\n"),
         {}, true, 1, CUPS_CSPACE_K, 200, static_cast<unsigned>(-1), ""},
        // A driver that takes PDF, or wants colour, gets PDF.
        {"pdf driver", Ppd("application/pdf 0 -"), {}, false, 1, CUPS_CSPACE_K, 200, static_cast<unsigned>(-1), ""},
        {"colour", Ppd(raster, "*OpenUI *ColorModel/Color: PickOne\n*OrderDependency: 30 AnySetup *ColorModel\n"
                               "*DefaultColorModel: RGB\n*ColorModel RGB/Colour: \"<</cupsColorSpace 1/cupsBitsPerColor 8>>setpagedevice\"\n"),
         {}, false, 8, CUPS_CSPACE_RGB, 200, static_cast<unsigned>(-1), ""},
        {"no ppd", "", {}, false, 1, CUPS_CSPACE_K, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DriverRaster d = ReadDriverRaster(c.ppd, c.choices);
        EXPECT_EQ(d.takesRaster, c.takes);
        EXPECT_EQ(d.bitsPerColor, c.bits);
        EXPECT_EQ(d.colorSpace, c.space);
        EXPECT_EQ(d.rowStep, c.rowStep);
        EXPECT_EQ(d.compression, c.compression);
        EXPECT_EQ(d.mediaTypeName, c.mediaType);
    }
}

// The page as written, read back with libcups the way rastertolabel reads it.
TEST(LabelRasterTest, ThePageReadsBackInTheDriversPixels) {
    QImage label(43, 10, QImage::Format_RGB32);  // ends within a byte of 1-bit dots
    label.fill(Qt::white);
    {
        QPainter p(&label);
        p.fillRect(3, 2, 5, 4, Qt::black);
        p.fillRect(41, 2, 2, 4, Qt::black);
    }
    struct Case {
        unsigned bits;
        cups_cspace_t space;
        unsigned char ink, paper;  // the value of a dark and a light dot
    };
    const Case cases[] = {{1, CUPS_CSPACE_K, 1, 0}, {1, CUPS_CSPACE_W, 0, 1}, {8, CUPS_CSPACE_K, 255, 0}, {8, CUPS_CSPACE_W, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, colour space " + std::to_string(c.space));
        DriverRaster driver;
        driver.takesRaster = true;
        driver.bitsPerColor = c.bits;
        driver.colorSpace = c.space;
        driver.compression = 34;
        // 1 in (72 pt) wide at 72 dpi, a margin of 2 pt on the left and 1 pt at the top.
        const double pt = 25.4 / 72;
        const RasterPage page{QSizeF(72 * pt, 36 * pt), QSizeF(2 * pt, 1 * pt), QSizeF(68 * pt, 30 * pt), 72};
        QByteArray data;
        std::string why;
        ASSERT_TRUE(WriteCupsRaster(label, page, driver, &data, &why)) << why;

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], data.constData(), static_cast<size_t>(data.size())), data.size());
        ::close(fds[1]);
        cups_raster_t* r = cupsRasterOpen(fds[0], CUPS_RASTER_READ);
        ASSERT_NE(r, nullptr);
        cups_page_header2_t h{};
        ASSERT_TRUE(cupsRasterReadHeader2(r, &h));
        EXPECT_EQ(h.cupsWidth, 68u);
        EXPECT_EQ(h.cupsHeight, 30u);
        EXPECT_EQ(h.PageSize[0], 72u);
        EXPECT_EQ(h.PageSize[1], 36u);
        EXPECT_EQ(h.HWResolution[0], 72u);
        EXPECT_EQ(h.cupsBitsPerColor, c.bits);
        EXPECT_EQ(h.cupsColorSpace, c.space);
        EXPECT_EQ(h.cupsCompression, 34u);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        int wrong = 0;
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            ASSERT_EQ(cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
            for (unsigned x = 0; x < h.cupsWidth; ++x) {
                const unsigned char v = c.bits == 8 ? line[x] : (line[x / 8] >> (7 - x % 8)) & 1;
                const bool dark = ((x >= 3 && x < 8) || (x >= 41 && x < 43)) && y >= 2 && y < 6;
                wrong += v != (dark ? c.ink : c.paper);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(cupsRasterReadHeader2(r, &h));  // one page
        cupsRasterClose(r);
        ::close(fds[0]);
    }
}

}  // namespace
}  // namespace velmora
