#pragma once
// The label outputs: a CUPS queue (the default destination unless one is named), a PDF file, a
// PNG image. All render with LabelPainter; none shows a dialog.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/deploy_settings.h"
#include "label/label_output.h"

namespace velmora {

// The resolution used when a printer does not announce one: the common label printer's.
inline constexpr int kDefaultLabelDpi = 203;

// How long a print waits for the printer to finish a job unless told otherwise (deploy.ini's
// PrintJobWaitSeconds gives the station's).
inline constexpr std::chrono::milliseconds kDefaultPrintJobWait{30000};

// Prints through libcups: one job per `row`, each one page rendered at the printer's default
// resolution, on its default media unless it offers the label page's size. A queue whose
// driver reads CUPS raster (rastertolabel: Zebra, DYMO) is sent the page as CUPS raster in the
// printer's dots, as its PPD asks for it; any other queue a PDF. Before
// each job the queue is looked up afresh, so a stopped queue or one that rejects jobs is
// reported instead of a job that would wait unseen. CUPS taking a job is not the label being
// printed: each job is followed on the same server until it is completed (delivered),
// aborted or cancelled, or the printer stops on it (kJobFailed), for at most `wait`; a job
// still queued or printing then is kJobUnconfirmed. A later job is sent only once the one
// before completed. `printer` empty: the CUPS default destination (the server's default, or
// the user's lpoptions choice).
std::unique_ptr<LabelOutput> MakeCupsLabelOutput(std::string printer = {},
                                                 std::chrono::milliseconds wait = kDefaultPrintJobWait);

// The queue a print would go to, as CUPS has it now: error kNone and the queue's name when it
// would take a job; kPrintServiceDown, kNoPrinter, kPrinterStopped or kNotAccepting otherwise.
// Asks the CUPS server (it may wait on it): call it off the station thread.
LabelDelivery CheckLabelQueue(const std::string& printer = {});

// What a printer queue is sent: for its CUPS driver, the page as CUPS raster when the driver reads
// raster, else a PDF (kPdf); always a PDF (kPdfOnly), for a driver that should get PDF even
// though it reads raster; or ZPL II the station writes itself (the page as one graphic in the
// printer's dots), sent raw to a Zebra-language printer.
enum class LabelLanguage { kPdf, kPdfOnly, kZpl };

// "pdf", "pdf-only" or "zpl" (deploy.ini's LabelLanguage); anything else is nothing.
std::optional<LabelLanguage> LabelLanguageFromName(const std::string& name);

// The same with the language chosen, and the printer's resolution when `dpi` > 0 (deploy.ini's
// LabelDpi; 0: what the queue announces, else 203).
std::unique_ptr<LabelOutput> MakeCupsLabelOutput(std::string printer, std::chrono::milliseconds wait,
                                                 LabelLanguage language, int dpi);

// The station's printer output as deploy.ini provisions it: PrintJobWaitSeconds, LabelLanguage
// (an unknown value prints PDF) and LabelDpi, on `printer` (empty: the CUPS default).
std::unique_ptr<LabelOutput> MakeDeployedLabelOutput(const DeploySettings& deploy, std::string printer = {});

// Write the label page (one page: rows are copies of it) to a file. PNG at `dpi`; PDF with the
// page in millimetres, drawn at `dpi`. The file is replaced atomically.
std::unique_ptr<LabelOutput> MakePdfLabelOutput(std::string path, int dpi);
std::unique_ptr<LabelOutput> MakePngLabelOutput(std::string path, int dpi);
// The label page as the ZPL document a Zebra printer at `dpi` would be sent.
std::unique_ptr<LabelOutput> MakeZplLabelOutput(std::string path, int dpi);

}  // namespace velmora
