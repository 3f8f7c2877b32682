// Printing through libcups rather than QPrinter: QPrinter on a missing cupsd silently turns into
// a PDF writer with no file, gives no word when a queue is stopped or rejects jobs, and cannot
// say whether the server accepted the job. libcups answers each of these. A queue whose driver
// reads CUPS raster gets the page as raster in the printer's dots, which CUPS passes to the
// driver as it is; other queues get the PDF.
#include <cups/cups.h>

#include <QByteArray>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "label/label_media.h"
#include "label/print/cups_raster.h"
#include "label/print/label_outputs.h"
#include "label/print/label_renderer.h"
#include "label/print/zpl_writer.h"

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
struct IppDelete {
    void operator()(ipp_t* i) const { ippDelete(i); }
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

bool Near(double a, double b) {
    constexpr double kTolerance = 0.5;  // mm; PPD sizes come in whole points
    return std::fabs(a - b) <= kTolerance;
}

// The margins the printer keeps for media `name` (or, for a custom size, for that size).
void ReadMargins(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* name, LabelMedia& media) {
    cups_size_t size{};
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    const int found = name != nullptr && std::strncmp(name, "custom_", 7) != 0
                          ? cupsGetDestMediaByName(http, dest, info, name, flags, &size)
                          : cupsGetDestMediaBySize(http, dest, info, static_cast<int>(std::lround(media.width * 100)),
                                                   static_cast<int>(std::lround(media.height * 100)), flags, &size);
    if (!found) return;
    media.left = size.left / 100.0;
    media.right = size.right / 100.0;
    media.top = size.top / 100.0;
    media.bottom = size.bottom / 100.0;
}

// The media the job goes on: the label page's size when the printer offers it (a named size
// either way round, or within its custom range as laid out), else the printer's default media,
// which is what is loaded. Adds the media option for it. A printer that announces no media
// takes the page as it comes.
LabelMedia ChooseMedia(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, QSizeF label, int& num_options,
                       cups_option_t** options) {
    LabelMedia media;
    media.width = label.width();
    media.height = label.height();
    ipp_attribute_t* supported = cupsFindDestSupported(http, dest, info, CUPS_MEDIA);
    if (supported == nullptr) return media;
    auto choose = [&](const char* name, double w, double h) {
        media.name = name;
        media.width = w;
        media.height = h;
        num_options = cupsAddOption(CUPS_MEDIA, name, num_options, options);
        ReadMargins(http, dest, info, name, media);
        return media;
    };
    double min_w = 0, min_h = 0, max_w = -1, max_h = -1;
    for (int i = 0; i < ippGetCount(supported); ++i) {
        const char* name = ippGetString(supported, i, nullptr);
        double w = 0, h = 0;
        if (name == nullptr || !PwgSize(name, &w, &h)) continue;
        if (std::strncmp(name, "custom_min_", 11) == 0) {
            min_w = w, min_h = h;
        } else if (std::strncmp(name, "custom_max_", 11) == 0) {
            max_w = w, max_h = h;
        } else if ((Near(w, label.width()) && Near(h, label.height())) ||
                   (Near(w, label.height()) && Near(h, label.width()))) {
            return choose(name, w, h);
        }
    }
    if (label.width() >= min_w && label.height() >= min_h && label.width() <= max_w && label.height() <= max_h) {
        char name[96];
        std::snprintf(name, sizeof name, "custom_%gx%gmm_%gx%gmm", label.width(), label.height(), label.width(),
                      label.height());
        media.name = name;
        num_options = cupsAddOption(CUPS_MEDIA, name, num_options, options);
        ReadMargins(http, dest, info, nullptr, media);
        return media;
    }
    ipp_attribute_t* def = cupsFindDestDefault(http, dest, info, CUPS_MEDIA);
    const char* name = def != nullptr ? ippGetString(def, 0, nullptr) : nullptr;
    double w = 0, h = 0;
    if (name != nullptr && PwgSize(name, &w, &h) && w > 0 && h > 0) return choose(name, w, h);
    return media;
}

std::string LastCupsError() {
    const char* s = cupsLastErrorString();
    return s != nullptr ? s : "";
}

// A printer's state message goes on the operator's line: one line of printable text, not too
// long to read, cut on a UTF-8 character boundary.
std::string OperatorText(const char* text) {
    constexpr std::size_t kMax = 160;
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        out += ch < 0x20 || ch == 0x7f ? ' ' : static_cast<char>(ch);
    }
    if (out.size() > kMax) {
        std::size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string Keywords(ipp_attribute_t* attr) {
    std::string out;
    for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) {
        const char* s = ippGetString(attr, i, nullptr);
        if (s == nullptr) continue;
        if (!out.empty()) out += ',';
        out += s;
    }
    return out;
}

// What CUPS says of one job (Get-Job-Attributes on the connection that sent it).
struct JobStatus {
    bool known = false;  // CUPS answered for the job
    ipp_status_t status = IPP_STATUS_OK;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string reasons;         // job-state-reasons
    std::string printerMessage;  // the printer's state message CUPS kept with the job
};

JobStatus QueryJob(http_t* http, const std::string& printer_uri, int job_id) {
    static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
    JobStatus job;
    job.status = cupsLastError();
    if (!response || job.status > IPP_STATUS_OK_CONFLICTING) return job;
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (state == nullptr) return job;
    job.known = true;
    job.state = static_cast<ipp_jstate_t>(ippGetInteger(state, 0));
    job.reasons = Keywords(ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD));
    job.printerMessage =
        OperatorText(ippGetString(ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT), 0,
                                  nullptr));
    return job;
}

struct PrinterStatus {
    bool known = false;
    bool stopped = false;
    std::string message;  // printer-state-message
    std::string reasons;  // printer-state-reasons
};

PrinterStatus QueryPrinter(http_t* http, const std::string& printer_uri) {
    static const char* const kWanted[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
    PrinterStatus p;
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return p;
    ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    if (state == nullptr) return p;
    p.known = true;
    p.stopped = ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    p.message = OperatorText(ippGetString(ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT), 0,
                                          nullptr));
    p.reasons = Keywords(ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD));
    return p;
}

const char* JobStateName(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_PENDING: return "queued";
        case IPP_JSTATE_HELD: return "held";
        case IPP_JSTATE_PROCESSING: return "printing";
        case IPP_JSTATE_STOPPED: return "stopped";
        case IPP_JSTATE_CANCELED: return "cancelled";
        case IPP_JSTATE_ABORTED: return "aborted";
        case IPP_JSTATE_COMPLETED: return "completed";
    }
    return "in an unknown state";
}

// The CUPS server this process prints to; null with the reason in `d` when it cannot be reached.
std::unique_ptr<http_t, HttpCloser> ConnectToCups(LabelDelivery& d) {
    const char* server = cupsServer();
    std::unique_ptr<http_t, HttpCloser> http(
        httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr));
    if (!http) {
        d.error = LabelError::kPrintServiceDown;
        d.detail = std::string("no CUPS server at ") + server;
    }
    return http;
}

// The queue `printer` (empty: the default destination) as CUPS has it now, when it would take a
// job; otherwise null with the reason in `d` (no such queue, stopped, rejecting jobs).
std::unique_ptr<cups_dest_t, DestFree> LookUpQueue(http_t* http, const std::string& printer, LabelDelivery& d) {
    std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(http, printer.empty() ? nullptr : printer.c_str(), nullptr));
    if (!dest) {
        const ipp_status_t status = cupsLastError();
        d.error = status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? LabelError::kPrintServiceDown : LabelError::kNoPrinter;
        d.detail = printer.empty() ? "CUPS has no default printer" : "no CUPS queue named " + printer;
        return dest;
    }
    d.printer = dest->name;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (state != nullptr && std::strcmp(state, "5") == 0) {
        d.error = LabelError::kPrinterStopped;
        d.detail = "queue " + d.printer + " is stopped";
        dest.reset();
    } else if (accepting != nullptr && std::strcmp(accepting, "false") == 0) {
        d.error = LabelError::kNotAccepting;
        d.detail = "queue " + d.printer + " is not accepting jobs";
        dest.reset();
    }
    return dest;
}

class CupsLabelOutput : public LabelOutput {
public:
    CupsLabelOutput(std::string printer, std::chrono::milliseconds wait, LabelLanguage language, int dpi)
        : printer_(std::move(printer)), wait_(std::max(wait, std::chrono::milliseconds(0))), language_(language),
          dpi_(dpi) {
        InstallLabelFonts();
    }

    LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values, const std::string& app_link,
                          const LabelKeepWaiting& keep_waiting) override {
        LabelDelivery d;
        LabelPainter painter(layout, values);
        d.error = PrepareLabel(painter, layout, values, app_link);
        int verified_dpi = 0;
        for (int row = 0; d.ok() && row < layout.row; ++row) {
            PrintPage(painter, layout, values.jobTitle.empty() ? "printer" : values.jobTitle, d, keep_waiting,
                      verified_dpi);
            if (!d.ok() && d.jobs > 0)
                d.detail += " (" + std::to_string(d.jobs) + " of " + std::to_string(layout.row) + " printed)";
        }
        return d;
    }

    void Interrupt() override { interrupted_ = true; }
    std::chrono::milliseconds JobWait() const override { return wait_; }

private:
    void PrintPage(const LabelPainter& painter, const TipsConfig& layout, const std::string& title, LabelDelivery& d,
                   const LabelKeepWaiting& keep_waiting, int& verified_dpi) {
        std::unique_ptr<http_t, HttpCloser> http = ConnectToCups(d);
        if (!http) return;
        std::unique_ptr<cups_dest_t, DestFree> dest = LookUpQueue(http.get(), printer_, d);
        if (!dest) return;

        std::unique_ptr<cups_dinfo_t, InfoFree> info(cupsCopyDestInfo(http.get(), dest.get()));
        int dpi = kDefaultLabelDpi;
        const QSizeF label = LabelPageMillimetres(layout);
        LabelMedia media;
        media.width = label.width();
        media.height = label.height();
        cups_option_t* options = nullptr;
        int num_options = 0;
        if (info) {
            if (ipp_attribute_t* res = cupsFindDestDefault(http.get(), dest.get(), info.get(), "printer-resolution")) {
                int yres = 0;
                ipp_res_t units = IPP_RES_PER_INCH;
                const int xres = ippGetResolution(res, 0, &yres, &units);
                if (xres > 0) dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
            }
            media = ChooseMedia(http.get(), dest.get(), info.get(), label, num_options, &options);
        }
        if (dpi_ > 0) dpi = dpi_;  // the station's setting knows the printer better than its queue
        d.dpi = dpi;
        const LabelFit fit = FitLabelPage(label.width(), label.height(), media);
        if (fit == LabelFit::kDoesNotFit) {
            cupsFreeOptions(num_options, options);
            d.error = LabelError::kMediaMismatch;
            d.reason = LabelMediaMismatchText(label.width(), label.height(), media);
            char detail[160];
            std::snprintf(detail, sizeof detail, "the %gx%g mm label fits the %s media of %s (%gx%g mm, printable %gx%g mm) neither way round",
                          label.width(), label.height(), media.name.c_str(), d.printer.c_str(), media.width,
                          media.height, media.PrintableWidth(), media.PrintableHeight());
            d.detail = detail;
            return;
        }
        // Read back at the job's own resolution before anything is sent.
        if (verified_dpi != dpi) {
            if (!VerifyLabelDelivery(painter, dpi, d)) {
                cupsFreeOptions(num_options, options);
                return;
            }
            verified_dpi = dpi;
        }

        QByteArray document;
        const char* format = CUPS_FORMAT_PDF;
        const DriverRaster driver = language_ == LabelLanguage::kPdf ? QueueDriver(http.get(), dest.get(), d.printer, dpi)
                                                                     : DriverRaster{};
        if (language_ == LabelLanguage::kZpl) {
            // The printer gets its own dots: the page as drawn (and read back), turned if need be.
            document = QByteArray::fromStdString(LabelPageZpl(PageAsPrinted(painter, dpi, fit)));
            format = CUPS_FORMAT_RAW;
        } else if (driver.takesRaster) {
            const RasterPage page{QSizeF(media.width, media.height), QSizeF(media.left, media.top),
                                  QSizeF(media.PrintableWidth(), media.PrintableHeight()), dpi};
            std::string why;
            if (!WriteCupsRaster(PageAsPrinted(painter, dpi, fit), page, driver, &document, &why)) {
                cupsFreeOptions(num_options, options);
                d.error = LabelError::kWriteFailed;
                d.detail = "the label page could not be made a raster: " + why;
                return;
            }
            format = kCupsRasterFormat;
        } else {
            const float mm_per_px = MmPerPixel(dpi);
            const QPoint origin(static_cast<int>(std::ceil(media.left / mm_per_px)),
                                static_cast<int>(std::ceil(media.top / mm_per_px)));
            if (!RenderLabelPdf(painter, layout, dpi, QSizeF(media.width, media.height), &document,
                                fit == LabelFit::kRotated, origin)) {
                cupsFreeOptions(num_options, options);
                d.error = LabelError::kWriteFailed;
                d.detail = "the label page could not be drawn";
                return;
            }
        }
        d.format = format;
        d.rotated = fit == LabelFit::kRotated;

        int job_id = 0;
        ipp_status_t status =
            cupsCreateDestJob(http.get(), dest.get(), info.get(), &job_id, title.c_str(), num_options, options);
        if (status > IPP_STATUS_OK_CONFLICTING || job_id <= 0) {
            cupsFreeOptions(num_options, options);
            d.error = LabelError::kJobRefused;
            d.detail = LastCupsError();
            return;
        }
        bool sent = cupsStartDestDocument(http.get(), dest.get(), info.get(), job_id, title.c_str(), format, num_options,
                                          options, 1) == HTTP_STATUS_CONTINUE;
        cupsFreeOptions(num_options, options);
        if (sent) sent = cupsWriteRequestData(http.get(), document.constData(), static_cast<size_t>(document.size())) ==
                         HTTP_STATUS_CONTINUE;
        status = cupsFinishDestDocument(http.get(), dest.get(), info.get());
        if (!sent || status > IPP_STATUS_OK_CONFLICTING) {
            d.error = LabelError::kJobRefused;
            d.detail = LastCupsError();
            cupsCancelDestJob(http.get(), dest.get(), job_id);
            return;
        }
        const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
        FollowJob(http.get(), dest.get(), uri != nullptr ? uri : "ipp://localhost/printers/" + d.printer, job_id, d,
                  keep_waiting);
    }

    // The page in the printer's dots as it goes onto the media.
    static QImage PageAsPrinted(const LabelPainter& painter, int dpi, LabelFit fit) {
        QImage page = RenderLabelImage(painter, dpi);
        if (fit == LabelFit::kRotated) page = page.transformed(QTransform().rotate(90));
        return page;
    }

    // What the queue's driver wants of a raster page at `dpi`, from the queue's PPD with the
    // queue's own option settings; not takesRaster when it has no PPD or its driver reads none.
    static DriverRaster QueueDriver(http_t* http, cups_dest_t* dest, const std::string& queue, int dpi) {
        std::string ppd;
        if (!FetchQueuePpd(http, queue, &ppd)) return {};
        std::map<std::string, std::string> choices;
        for (int i = 0; i < dest->num_options; ++i) choices[dest->options[i].name] = dest->options[i].value;
        choices["Resolution"] = std::to_string(dpi) + "dpi";
        return ReadDriverRaster(ppd, choices);
    }

    // Polls the job until the printer is done with it one way or the other, or the wait ends.
    // Polling rather than IPP notifications: a label job lives about a second, and a few small
    // requests on the open connection cost less than a subscription's set-up and clean-up.
    void FollowJob(http_t* http, cups_dest_t* dest, const std::string& printer_uri, int job_id, LabelDelivery& d,
                   const LabelKeepWaiting& keep_waiting) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + wait_;
        // Short first pauses: the answer is usually there within a few tens of milliseconds.
        std::chrono::milliseconds pause(10);
        const std::string job = "job " + std::to_string(job_id) + " on " + d.printer;
        JobStatus last;
        for (;;) {
            const JobStatus status = QueryJob(http, printer_uri, job_id);
            if (status.known) {
                last = status;
                switch (status.state) {
                    case IPP_JSTATE_COMPLETED: ++d.jobs; return;
                    case IPP_JSTATE_ABORTED:
                    case IPP_JSTATE_CANCELED:
                    case IPP_JSTATE_STOPPED:
                        return Failed(http, dest, printer_uri, job_id, d,
                                      job + " was " + JobStateName(status.state), status);
                    case IPP_JSTATE_HELD:
                        // The backend failed and the queue's error policy (retry-job, Debian's
                        // default) holds the job to try it again later.
                        if (HasKeyword(status.reasons, "resources-are-not-ready"))
                            return Failed(http, dest, printer_uri, job_id, d,
                                          job + " failed and was held for CUPS to try again later", status);
                        [[fallthrough]];
                    case IPP_JSTATE_PENDING:
                        // A queue stopped under its job (the backend failed and the error policy
                        // stops the printer, or someone paused it) prints nothing until someone
                        // acts: no need to wait for the end.
                        if (QueryPrinter(http, printer_uri).stopped)
                            return Failed(http, dest, printer_uri, job_id, d,
                                          job + " is " + JobStateName(status.state) + " and the queue has stopped",
                                          status);
                        break;
                    case IPP_JSTATE_PROCESSING: break;
                }
            } else if (status.status == IPP_STATUS_ERROR_NOT_FOUND) {
                // A server that keeps no job history (PreserveJobHistory No) forgets a finished
                // job at once: completed or aborted, nobody can tell any more.
                d.error = LabelError::kJobUnconfirmed;
                d.detail = "CUPS keeps no record of " + job + " (is PreserveJobHistory off in cupsd.conf?)";
                return;
            }
            const bool ended = interrupted_ || (keep_waiting && !keep_waiting());
            const Clock::time_point now = Clock::now();
            if (ended || now >= deadline) {
                // Left in the queue: it may still print, which the operator's line says.
                d.error = LabelError::kJobUnconfirmed;
                d.detail = job + (last.known ? std::string(" is still ") + JobStateName(last.state)
                                             : std::string(" gave no state (") + LastCupsError() + ")");
                char waited[48];
                std::snprintf(waited, sizeof waited, " after %g s", static_cast<double>(wait_.count()) / 1000.0);
                d.detail += ended ? " when the wait for it was ended" : waited;
                const PrinterStatus printer = QueryPrinter(http, printer_uri);
                d.printerMessage = !last.printerMessage.empty() ? last.printerMessage : printer.message;
                if (!printer.reasons.empty() && printer.reasons != "none") d.detail += "; printer: " + printer.reasons;
                if (!d.printerMessage.empty()) d.detail += ": " + d.printerMessage;
                return;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(250));
        }
    }

    static bool HasKeyword(const std::string& list, const char* keyword) {
        const std::string k = keyword;
        std::size_t at = 0;
        while ((at = list.find(k, at)) != std::string::npos) {
            const bool starts = at == 0 || list[at - 1] == ',';
            const bool ends = at + k.size() == list.size() || list[at + k.size()] == ',';
            if (starts && ends) return true;
            at += k.size();
        }
        return false;
    }

    // A failed print means no label comes of it: a job CUPS still holds (to retry, or until the
    // queue is started again) is cancelled, so it cannot print later onto the next camera's box.
    static void Failed(http_t* http, cups_dest_t* dest, const std::string& printer_uri, int job_id, LabelDelivery& d,
                       std::string detail, const JobStatus& job) {
        d.error = LabelError::kJobFailed;
        d.detail = std::move(detail);
        if (!job.reasons.empty() && job.reasons != "none") d.detail += " (" + job.reasons + ")";
        if (job.state < IPP_JSTATE_CANCELED) {
            d.detail += cupsCancelDestJob(http, dest, job_id) <= IPP_STATUS_OK_CONFLICTING
                            ? "; cancelled so that it cannot print later"
                            : "; could not be cancelled: " + LastCupsError();
        }
        // The message CUPS kept with the job is the printer's word at the job's end; a job
        // still queued may have none, the printer's current one says why it stopped.
        d.printerMessage = job.printerMessage;
        if (d.printerMessage.empty()) d.printerMessage = QueryPrinter(http, printer_uri).message;
        if (!d.printerMessage.empty()) d.detail += ": " + d.printerMessage;
    }

    std::string printer_;
    std::chrono::milliseconds wait_;
    LabelLanguage language_;
    int dpi_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace

std::unique_ptr<LabelOutput> MakeCupsLabelOutput(std::string printer, std::chrono::milliseconds wait) {
    return std::make_unique<CupsLabelOutput>(std::move(printer), wait, LabelLanguage::kPdf, 0);
}

std::unique_ptr<LabelOutput> MakeCupsLabelOutput(std::string printer, std::chrono::milliseconds wait,
                                                 LabelLanguage language, int dpi) {
    return std::make_unique<CupsLabelOutput>(std::move(printer), wait, language, dpi);
}

std::unique_ptr<LabelOutput> MakeDeployedLabelOutput(const DeploySettings& deploy, std::string printer) {
    return MakeCupsLabelOutput(std::move(printer), deploy.PrintJobWait(),
                               LabelLanguageFromName(deploy.LabelLanguage).value_or(LabelLanguage::kPdf),
                               deploy.LabelPrinterDpi());
}

LabelDelivery CheckLabelQueue(const std::string& printer) {
    LabelDelivery d;
    std::unique_ptr<http_t, HttpCloser> http = ConnectToCups(d);
    if (http) LookUpQueue(http.get(), printer, d);
    return d;
}

}  // namespace velmora
