// Printing through libcups rather than QPrinter: QPrinter on a missing cupsd silently turns into
// a PDF writer with no file, gives no word when a queue is stopped or rejects jobs, and cannot
// say whether the server accepted the job. libcups answers each of these, and our renderer
// already gives the PDF that CUPS wants.
#include <cups/cups.h>

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "label_outputs.h"
#include "label_renderer.h"

namespace velmora {
namespace {

struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
struct DestFree {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoFree {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

// Width and height in millimetres of a PWG media name ("iso_a4_210x297mm", "custom_max_4x6in").
bool PwgSize(const char* name, double* w, double* h) {
    const char* dims = std::strrchr(name, '_');
    if (dims == nullptr) return false;
    char units[3] = {};
    if (std::sscanf(dims + 1, "%lfx%lf%2s", w, h, units) != 3) return false;
    if (std::strcmp(units, "in") == 0) {
        *w *= 25.4;
        *h *= 25.4;
        return true;
    }
    return std::strcmp(units, "mm") == 0;
}

// The label page when the printer offers that size (as a named size or within its custom
// range), else the printer's default media. `page` becomes the size drawn on.
void ChooseMedia(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, QSizeF& page, int& num_options,
                 cups_option_t** options) {
    constexpr double kTolerance = 0.5;  // mm; PPD sizes come in whole points
    ipp_attribute_t* supported = cupsFindDestSupported(http, dest, info, CUPS_MEDIA);
    if (supported == nullptr) return;  // the printer takes the page as it comes
    double min_w = 0, min_h = 0, max_w = -1, max_h = -1;
    for (int i = 0; i < ippGetCount(supported); ++i) {
        const char* name = ippGetString(supported, i, nullptr);
        double w = 0, h = 0;
        if (name == nullptr || !PwgSize(name, &w, &h)) continue;
        if (std::strncmp(name, "custom_min_", 11) == 0) {
            min_w = w, min_h = h;
        } else if (std::strncmp(name, "custom_max_", 11) == 0) {
            max_w = w, max_h = h;
        } else if (std::fabs(w - page.width()) <= kTolerance && std::fabs(h - page.height()) <= kTolerance) {
            page = QSizeF(w, h);
            num_options = cupsAddOption(CUPS_MEDIA, name, num_options, options);
            return;
        }
    }
    if (page.width() >= min_w && page.height() >= min_h && page.width() <= max_w && page.height() <= max_h) {
        char name[96];
        std::snprintf(name, sizeof name, "custom_%gx%gmm_%gx%gmm", page.width(), page.height(), page.width(),
                      page.height());
        num_options = cupsAddOption(CUPS_MEDIA, name, num_options, options);
        return;
    }
    ipp_attribute_t* def = cupsFindDestDefault(http, dest, info, CUPS_MEDIA);
    const char* name = def != nullptr ? ippGetString(def, 0, nullptr) : nullptr;
    double w = 0, h = 0;
    if (name != nullptr && PwgSize(name, &w, &h) && w > 0 && h > 0) {
        page = QSizeF(w, h);
        num_options = cupsAddOption(CUPS_MEDIA, name, num_options, options);
    }
}

std::string LastCupsError() {
    const char* s = cupsLastErrorString();
    return s != nullptr ? s : "";
}

class CupsLabelOutput : public LabelOutput {
public:
    explicit CupsLabelOutput(std::string printer) : printer_(std::move(printer)) { InstallLabelFonts(); }

    LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values,
                          const std::string& app_link) override {
        LabelDelivery d;
        LabelPainter painter(layout, values);
        d.error = PrepareLabel(painter, layout, values, app_link);
        for (int row = 0; d.ok() && row < layout.row; ++row) {
            PrintPage(painter, layout, d);
            if (!d.ok() && d.jobs > 0)
                d.detail += " (" + std::to_string(d.jobs) + " of " + std::to_string(layout.row) + " printed)";
        }
        return d;
    }

private:
    void PrintPage(const LabelPainter& painter, const TipsConfig& layout, LabelDelivery& d) {
        const char* server = cupsServer();
        std::unique_ptr<http_t, HttpCloser> http(
            httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr));
        if (!http) {
            d.error = LabelError::kPrintServiceDown;
            d.detail = std::string("no CUPS server at ") + server;
            return;
        }
        std::unique_ptr<cups_dest_t, DestFree> dest(
            cupsGetNamedDest(http.get(), printer_.empty() ? nullptr : printer_.c_str(), nullptr));
        if (!dest) {
            const ipp_status_t status = cupsLastError();
            d.error = status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? LabelError::kPrintServiceDown
                                                                     : LabelError::kNoPrinter;
            d.detail = printer_.empty() ? "CUPS has no default printer" : "no CUPS queue named " + printer_;
            return;
        }
        d.printer = dest->name;
        const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
        const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        if (state != nullptr && std::strcmp(state, "5") == 0) {
            d.error = LabelError::kPrinterStopped;
            d.detail = "queue " + d.printer + " is stopped";
            return;
        }
        if (accepting != nullptr && std::strcmp(accepting, "false") == 0) {
            d.error = LabelError::kNotAccepting;
            d.detail = "queue " + d.printer + " is not accepting jobs";
            return;
        }

        std::unique_ptr<cups_dinfo_t, InfoFree> info(cupsCopyDestInfo(http.get(), dest.get()));
        int dpi = kDefaultLabelDpi;
        QSizeF page = LabelPageMillimetres(layout);
        cups_option_t* options = nullptr;
        int num_options = 0;
        if (info) {
            if (ipp_attribute_t* res = cupsFindDestDefault(http.get(), dest.get(), info.get(), "printer-resolution")) {
                int yres = 0;
                ipp_res_t units = IPP_RES_PER_INCH;
                const int xres = ippGetResolution(res, 0, &yres, &units);
                if (xres > 0) dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
            }
            ChooseMedia(http.get(), dest.get(), info.get(), page, num_options, &options);
        }

        QByteArray pdf;
        if (!RenderLabelPdf(painter, layout, dpi, page, &pdf)) {
            cupsFreeOptions(num_options, options);
            d.error = LabelError::kWriteFailed;
            d.detail = "the label page could not be drawn";
            return;
        }

        int job_id = 0;
        ipp_status_t status =
            cupsCreateDestJob(http.get(), dest.get(), info.get(), &job_id, "printer", num_options, options);
        if (status > IPP_STATUS_OK_CONFLICTING || job_id <= 0) {
            cupsFreeOptions(num_options, options);
            d.error = LabelError::kJobRefused;
            d.detail = LastCupsError();
            return;
        }
        bool sent = cupsStartDestDocument(http.get(), dest.get(), info.get(), job_id, "printer", CUPS_FORMAT_PDF,
                                          num_options, options, 1) == HTTP_STATUS_CONTINUE;
        cupsFreeOptions(num_options, options);
        if (sent) sent = cupsWriteRequestData(http.get(), pdf.constData(), static_cast<size_t>(pdf.size())) ==
                         HTTP_STATUS_CONTINUE;
        status = cupsFinishDestDocument(http.get(), dest.get(), info.get());
        if (!sent || status > IPP_STATUS_OK_CONFLICTING) {
            d.error = LabelError::kJobRefused;
            d.detail = LastCupsError();
            cupsCancelDestJob(http.get(), dest.get(), job_id);
            return;
        }
        ++d.jobs;
    }

    std::string printer_;
};

}  // namespace

std::unique_ptr<LabelOutput> MakeCupsLabelOutput(std::string printer) {
    return std::make_unique<CupsLabelOutput>(std::move(printer));
}

}  // namespace velmora
