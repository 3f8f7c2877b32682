/*
 * Takes one template's label from command-line options to a print queue or a file.
 * AddLabelPrintCommand binds the options to a shared PrintArgs, which its callback hands to
 * PrintLabel. That method refuses bad option combinations before it touches the workspace, calls
 * MakeTemplateLayout only when the layout file is absent, checks the device values against the
 * layout, and delivers through the one LabelOutput the options select. Qt is started late, so
 * every earlier failure returns without it.
 */
#include "cli/label_print_command.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "cli/label_deploy.h"
#include "app/deploy_settings.h"
#include "app/ini_settings.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/print/label_outputs.h"
#include "cli/offscreen.h"
#include "cli/startup_plan.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "app/file_util.h"
#include "app/velmora_app.h"

namespace velmora {
namespace {

// The option parser writes these fields and PrintLabel reads them. The braces fill the device
// values by position, in the order cloud ID, serial, SIM, MAC, so reordering the fields of
// LabelDeviceValues would misplace the samples.
struct PrintArgs {
    std::string templateName;
    std::string workspace;
    LabelDeviceValues values{std::string(kLabelSampleCloudId), std::string(kLabelSampleSerial),
                             std::string(kLabelSampleSim), std::string(kLabelSampleMac)};
    std::string printer, pdf, png, zpl;
    int dpi = kDefaultLabelDpi;
    int waitSeconds = 0;  // 0: deploy.ini's PrintJobWaitSeconds
    // Not owned. PrintLabel needs it to ask whether an option was typed, which the bound values
    // cannot tell it.
    CLI::App* command = nullptr;
};

// A template gets its label layout when the station first loads it; on a station that has not
// run yet the layout is made here the same way (and the default template with it), so a new
// install can print at once. A template that does not exist is named, with what to run.
int MakeTemplateLayout(CVelmoraApp& app, const StartupPlan& plan, const std::string& name) {
    TestConfigModel model;
    model.name = name;
    model.setTemplateDir(app.ws.TestFormDir);
    // The default template is let through because Load writes it when missing. The test stands
    // before app.Init, so a mistyped name ends here without setting up the workspace.
    if (name != kDefaultTemplateName && !FileExists(model.path())) {
        std::fprintf(stderr,
                     "velmora label print: no template %s in %s ('velmora template list' lists them, "
                     "'velmora template add %s' adds it)\n",
                     name.c_str(), app.ws.TestFormDir.c_str(), name.c_str());
        return kExitFailed;
    }
    std::string error;
    if (!app.Init(plan, &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    // Set again so that the load uses the directory app.ws holds after Init.
    model.setTemplateDir(app.ws.TestFormDir);
    // The lambda holds app by reference and reads appLink when it is called, so app has to outlive
    // model; here model is a local and app belongs to the caller.
    model.setAppLinkSource([&app] { return app.appLink; });
    // A missing default template is written first; reading it back binds its layout.
    if (!model.Load() && !model.Load()) {
        std::fprintf(stderr, "velmora label print: cannot read the template %s\n", model.path().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int PrintLabel(const PrintArgs& a) {
    const CLI::App* command = a.command;
    // Each non-empty destination adds 1, so --pdf with --png gives 2 and no destination gives 0;
    // both are usage errors.
    const int outputs = !a.printer.empty() + !a.pdf.empty() + !a.png.empty() + !a.zpl.empty();
    if (outputs != 1) {
        std::fprintf(stderr, "velmora label print: give one of --printer, --pdf, --png or --zpl\n%s\n",
                     CommandLine::Synopsis(*command).c_str());
        return kExitUsage;
    }
    // count() sees the option itself, not its value: --printer with --dpi 203 is refused even
    // though 203 is the default. Comparing a->dpi with the default would miss that case.
    if (!a.printer.empty() && command->count("--dpi") > 0) {
        std::fprintf(stderr, "velmora label print: a printer prints at its own resolution; --dpi is for files\n");
        return kExitUsage;
    }
    if (a.printer.empty() && command->count("--wait") > 0) {
        std::fprintf(stderr, "velmora label print: --wait is the wait for a printer's job; files are written at once\n");
        return kExitUsage;
    }

    CVelmoraApp app;
    const StartupPlan plan = MakeStartupPlan(a.workspace);
    app.InitLanguage(plan);
    const std::string name = TemplateNameFromDisplay(a.templateName);
    // The name goes into a path below TestFormDir, so a slash, "." or ".." is refused before any
    // path is built from it. The test is on the converted name, while the message shows the text
    // the user typed.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        std::fprintf(stderr, "velmora label print: '%s' is not a template name\n", a.templateName.c_str());
        return kExitUsage;
    }
    const std::string path = LabelLayoutPath(app.ws.TestFormDir, name);
    if (!FileExists(path)) {
        if (const int rc = MakeTemplateLayout(app, plan, name); rc != kExitOk) return rc;
    }
    // InitLabelLayout comes first, so the load starts from an initialised layout.
    TipsConfig layout;
    InitLabelLayout(layout);
    if (!LoadLabelLayout(layout, path)) {
        std::fprintf(stderr, "velmora label print: cannot read the label layout %s\n", path.c_str());
        return kExitFailed;
    }

    // Checked before the output is made, so a required value that is empty, such as the serial on
    // a label that shows it, leaves neither a print job nor a file behind.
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
    UseOffscreenPlatform();
    // QGuiApplication keeps references to argc and argv, so both are declared before qapp and are
    // destroyed after it. The name is a writable array because argv holds char*, and the list ends
    // in a null pointer.
    int qargc = 1;
    char program[] = "velmora";
    char* qargv[] = {program, nullptr};
    QGuiApplication qapp(qargc, qargv);

    // Exactly one destination is non-empty by now, so the final else can only mean --png. The
    // queue word "default" is passed on as an empty name.
    std::unique_ptr<LabelOutput> output;
    if (!a.printer.empty()) {
        // The station's settings unless told otherwise: the test print says what the line would.
        output = MakeDeployedLabelOutput(LabelDeploySettings(app.ws, a.waitSeconds),
                                         a.printer == "default" ? std::string() : a.printer);
    }
    else if (!a.zpl.empty()) output = MakeZplLabelOutput(a.zpl, a.dpi);
    else if (!a.pdf.empty()) output = MakePdfLabelOutput(a.pdf, a.dpi);
    else output = MakePngLabelOutput(a.png, a.dpi);
    // Gets the same values that passed CheckLabelValues above, so the check and the print cannot
    // disagree.
    const LabelDelivery d = output->Deliver(layout, a.values, app.appLink, {});
    if (!d.ok()) {
        std::fprintf(stderr, "velmora label print: %s%s%s\n", LabelDeliveryText(d).c_str(),
                     d.detail.empty() ? "" : ": ", d.detail.c_str());
        return kExitFailed;
    }
    if (!a.printer.empty())  // each job completed by the printer, not only taken by CUPS
        std::printf("printed %d label page%s on %s\n", d.jobs, d.jobs == 1 ? "" : "s", d.printer.c_str());
    else
        std::printf("wrote %s\n", (!a.pdf.empty() ? a.pdf : !a.png.empty() ? a.png : a.zpl).c_str());
    return kExitOk;
}

}  // namespace

void AddLabelPrintCommand(CommandLine& line, CLI::App& label_group) {
    // The options write through raw addresses into this object after this method has returned. The
    // callback's copy of the shared_ptr keeps it alive until then.
    auto a = std::make_shared<PrintArgs>();
    CLI::App* print = line.AddCommand(
        label_group, "print", "print a template's label on a CUPS queue (one job per row), or write it as PDF or PNG",
        [a] { return PrintLabel(*a); });
    // Can only be set now: the callback had to capture the arguments before AddCommand returned
    // the command. PrintLabel dereferences it without a null check.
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
    print->add_option("--zpl", a->zpl, "write one label page as the ZPL II a Zebra printer at --dpi is sent")
        ->type_name("FILE");
    print->add_option("--dpi", a->dpi, "resolution of a PDF, PNG or ZPL file (default 203)")
        ->type_name("N")
        ->check(CommandLine::WholeNumber(72, 2400));
    // The range starts at 1, which leaves 0 free to mean that no --wait was given.
    print->add_option("--wait", a->waitSeconds,
                      "seconds to wait for the printer to finish each job (default: deploy.ini's "
                      "PrintJobWaitSeconds, 30); a job not finished by then fails the command")
        ->type_name("SECONDS")
        ->check(CommandLine::WholeNumber(1, 600));
    CommandLine::AddWorkspaceOption(print, &a->workspace);
}

}  // namespace velmora
