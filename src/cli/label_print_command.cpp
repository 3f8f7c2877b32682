#include "cli/label_print_command.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "app/deploy_settings.h"
#include "app/ini_settings.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/print/label_outputs.h"
#include "cli/startup_plan.h"
#include "run/templates.h"
#include "app/velmora_app.h"

namespace velmora {
namespace {

struct PrintArgs {
    std::string templateName;
    std::string workspace;
    LabelDeviceValues values{std::string(kLabelSampleCloudId), std::string(kLabelSampleSerial),
                             std::string(kLabelSampleSim), std::string(kLabelSampleMac)};
    std::string printer, pdf, png;
    int dpi = kDefaultLabelDpi;
    int waitSeconds = 0;  // 0: deploy.ini's PrintJobWaitSeconds
    CLI::App* command = nullptr;
};

int PrintLabel(const PrintArgs& a) {
    const CLI::App* command = a.command;
    const int outputs = !a.printer.empty() + !a.pdf.empty() + !a.png.empty();
    if (outputs != 1) {
        std::fprintf(stderr, "velmora label print: give one of --printer, --pdf or --png\n%s\n",
                     CommandLine::Synopsis(*command).c_str());
        return kExitUsage;
    }
    if (!a.printer.empty() && command->count("--dpi") > 0) {
        std::fprintf(stderr, "velmora label print: a printer prints at its own resolution; --dpi is for files\n");
        return kExitUsage;
    }
    if (a.printer.empty() && command->count("--wait") > 0) {
        std::fprintf(stderr, "velmora label print: --wait is the wait for a printer's job; files are written at once\n");
        return kExitUsage;
    }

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
    char program[] = "velmora";
    char* qargv[] = {program, nullptr};
    QGuiApplication qapp(qargc, qargv);

    std::unique_ptr<LabelOutput> output;
    if (!a.printer.empty()) {
        // The station's wait unless one is given: the test print then says what the line would.
        DeploySettings deploy;
        deploy.PrintJobWaitSeconds = CIniSettings(DeploySettings::Path(app.ws)).ReadString("Deploy", "PrintJobWaitSeconds");
        const std::chrono::seconds wait = a.waitSeconds > 0 ? std::chrono::seconds(a.waitSeconds) : deploy.PrintJobWait();
        output = MakeCupsLabelOutput(a.printer == "default" ? std::string() : a.printer, wait);
    }
    else if (!a.pdf.empty()) output = MakePdfLabelOutput(a.pdf, a.dpi);
    else output = MakePngLabelOutput(a.png, a.dpi);
    const LabelDelivery d = output->Deliver(layout, a.values, app.appLink, {});
    if (!d.ok()) {
        std::fprintf(stderr, "velmora label print: %s%s%s\n", LabelErrorText(d.error).c_str(),
                     d.detail.empty() ? "" : ": ", d.detail.c_str());
        return kExitFailed;
    }
    if (!a.printer.empty())  // each job completed by the printer, not only taken by CUPS
        std::printf("printed %d label page%s on %s\n", d.jobs, d.jobs == 1 ? "" : "s", d.printer.c_str());
    else
        std::printf("wrote %s\n", (a.pdf.empty() ? a.png : a.pdf).c_str());
    return kExitOk;
}

}  // namespace

void AddLabelPrintCommand(CommandLine& line, CLI::App& label_group) {
    auto a = std::make_shared<PrintArgs>();
    CLI::App* print = line.AddCommand(
        label_group, "print", "print a template's label on a CUPS queue (one job per row), or write it as PDF or PNG",
        [a] { return PrintLabel(*a); });
    a->command = print;
    print->add_option("TEMPLATE", a->templateName, "the template whose label is printed")->required();
    print->add_option("--serial", a->values.serial, "serial number (default: the designer's sample)")->type_name("SN");
    print->add_option("--cloud-id", a->values.cloudId, "cloud ID (default: the designer's sample)")->type_name("ID");
    print->add_option("--sim", a->values.sim, "SIM card number (default: the designer's sample)")->type_name("ICCID");
    print->add_option("--mac", a->values.mac, "MAC address (default: the designer's sample)")->type_name("MAC");
    print->add_option("--printer", a->printer, "the CUPS queue; \"default\" for the default destination")
        ->type_name("QUEUE");
    print->add_option("--pdf", a->pdf, "write one label page as PDF")->type_name("FILE");
    print->add_option("--png", a->png, "write one label page as PNG")->type_name("FILE");
    print->add_option("--dpi", a->dpi, "resolution of a PDF or PNG (default 203)")
        ->type_name("N")
        ->check(CommandLine::WholeNumber(72, 2400));
    print->add_option("--wait", a->waitSeconds,
                      "seconds to wait for the printer to finish each job (default: deploy.ini's "
                      "PrintJobWaitSeconds, 30); a job not finished by then fails the command")
        ->type_name("SECONDS")
        ->check(CommandLine::WholeNumber(1, 600));
    CommandLine::AddWorkspaceOption(print, &a->workspace);
}

}  // namespace velmora
