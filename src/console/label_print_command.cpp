#include "label_print_command.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "label_layout.h"
#include "label_output.h"
#include "label_outputs.h"
#include "startup_plan.h"
#include "templates.h"
#include "velmora_app.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::fprintf(stderr,
                 "usage: velmora label print TEMPLATE [--workspace DIR]\n"
                 "           [--serial SN] [--cloud-id ID] [--sim ICCID] [--mac MAC]\n"
                 "           (--printer QUEUE | --pdf FILE | --png FILE) [--dpi N]\n"
                 "Prints the template's label once per row on the CUPS queue QUEUE (\"default\": the\n"
                 "default destination), or writes one label page as PDF or PNG at N dpi (default %d).\n"
                 "Values not given are the designer's sample values. Exit 0 only when printed or written.\n",
                 velmora::kDefaultLabelDpi);
    return kExitUsage;
}

struct PrintArgs {
    std::string templateName;
    std::string workspace;
    velmora::LabelDeviceValues values{std::string(velmora::kLabelSampleCloudId), std::string(velmora::kLabelSampleSerial),
                                      std::string(velmora::kLabelSampleSim), std::string(velmora::kLabelSampleMac)};
    std::string printer, pdf, png;
    int outputs = 0;
    int dpi = velmora::kDefaultLabelDpi;
    bool dpiGiven = false;
};

int Parse(int argc, char** argv, PrintArgs& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--workspace") ok = value(a.workspace);
        else if (arg == "--serial") ok = value(a.values.serial);
        else if (arg == "--cloud-id") ok = value(a.values.cloudId);
        else if (arg == "--sim") ok = value(a.values.sim);
        else if (arg == "--mac") ok = value(a.values.mac);
        else if (arg == "--printer") ok = value(a.printer) && ++a.outputs;
        else if (arg == "--pdf") ok = value(a.pdf) && ++a.outputs;
        else if (arg == "--png") ok = value(a.png) && ++a.outputs;
        else if (arg == "--dpi") {
            std::string v;
            char* end = nullptr;
            ok = value(v);
            const long n = ok ? std::strtol(v.c_str(), &end, 10) : 0;
            ok = ok && !v.empty() && *end == '\0' && n >= 72 && n <= 2400;
            if (!ok) {
                std::fprintf(stderr, "velmora label print: --dpi wants a whole number from 72 to 2400\n");
                return kExitUsage;
            }
            a.dpi = static_cast<int>(n);
            a.dpiGiven = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return -1;
        } else if (arg.rfind("--", 0) != 0 && a.templateName.empty()) {
            a.templateName = arg;
        } else {
            std::fprintf(stderr, "velmora label print: unexpected argument '%s'\n", arg.c_str());
            return Usage();
        }
        if (!ok) {
            std::fprintf(stderr, "velmora label print: %s needs a value\n", arg.c_str());
            return kExitUsage;
        }
    }
    if (a.templateName.empty() || a.outputs != 1) return Usage();
    if (a.dpiGiven && !a.printer.empty()) {
        std::fprintf(stderr, "velmora label print: a printer prints at its own resolution; --dpi is for files\n");
        return kExitUsage;
    }
    return 0;
}

}  // namespace

int RunLabelPrintCommand(int argc, char** argv) {
    using namespace velmora;
    PrintArgs a;
    const int rc = Parse(argc, argv, a);
    if (rc != 0) return rc < 0 ? 0 : rc;

    CVelmoraApp app;
    app.InitLanguage(MakeStartupPlan(a.workspace));
    const std::string name = TemplateNameFromDisplay(a.templateName);
    const std::string path = LabelLayoutPath(app.ws.TestFormDir, name);
    TipsConfig layout;
    InitLabelLayout(layout);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        !LoadLabelLayout(layout, path)) {
        std::fprintf(stderr, "velmora label print: cannot read the label layout %s\n", path.c_str());
        return kExitFailed;
    }

    switch (CheckLabelValues(layout, a.values)) {
        case LabelValueCheck::kOk: break;
        case LabelValueCheck::kTooFewComponents:
            std::fprintf(stderr, "velmora label print: %s\n", LabelErrorText(LabelError::kTooFewComponents).c_str());
            return kExitFailed;
        case LabelValueCheck::kNoCloudId:
            std::fprintf(stderr, "velmora label print: the label shows a QR code but --cloud-id is empty\n");
            return kExitFailed;
        case LabelValueCheck::kNoSerial:
            std::fprintf(stderr, "velmora label print: the label shows the serial number but --serial is empty\n");
            return kExitFailed;
    }

    // Rendering needs fonts, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QGuiApplication qapp(qargc, qargv);

    std::unique_ptr<LabelOutput> output;
    if (!a.printer.empty()) output = MakeCupsLabelOutput(a.printer == "default" ? std::string() : a.printer);
    else if (!a.pdf.empty()) output = MakePdfLabelOutput(a.pdf, a.dpi);
    else output = MakePngLabelOutput(a.png, a.dpi);
    const LabelDelivery d = output->Deliver(layout, a.values, app.appLink);
    if (!d.ok()) {
        std::fprintf(stderr, "velmora label print: %s%s%s\n", LabelErrorText(d.error).c_str(),
                     d.detail.empty() ? "" : ": ", d.detail.c_str());
        return kExitFailed;
    }
    if (!a.printer.empty())
        std::printf("printed %d label page%s on %s\n", d.jobs, d.jobs == 1 ? "" : "s", d.printer.c_str());
    else
        std::printf("wrote %s\n", (a.pdf.empty() ? a.png : a.pdf).c_str());
    return 0;
}
