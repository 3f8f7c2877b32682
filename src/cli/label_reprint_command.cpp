/*
 * Prints a label again for a camera or run already in the results store, with the reason kept. The
 * command's callback passes the parsed ReprintArgs to Reprint, which prepares the workspace, an
 * offscreen Qt and the printer output, then leaves finding the record, printing and recording to
 * ReprintLabelFromRecord.
 */
#include "cli/label_reprint_command.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/file_util.h"
#include "app/velmora_app.h"
#include "cli/command_line.h"
#include "cli/label_deploy.h"
#include "cli/startup_plan.h"
#include "label/label_layout.h"
#include "label/label_output.h"
#include "label/print/label_outputs.h"
#include "station/label_reprint.h"

namespace velmora {
namespace {

struct ReprintArgs {
    std::string serial;
    std::string reason;
    // Mapped to an empty queue name in Reprint, so leaving --printer out and typing "default" do
    // the same.
    std::string printer = "default";
    std::string workspace;
    int waitSeconds = 0;  // 0: deploy.ini's PrintJobWaitSeconds
};

int Reprint(const ReprintArgs& a) {
    CVelmoraApp app;
    // This fills app.ws for the calls below; the full app.Init is not run here.
    app.InitLanguage(MakeStartupPlan(a.workspace));
    // Rendering needs fonts, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These must outlive qapp, which refers to them for its whole life. The platform variable
    // above has to be set before qapp is built, because Qt picks its platform plugin then; a value
    // the user has set is kept.
    int qargc = 1;
    char program[] = "velmora";
    char* qargv[] = {program, nullptr};
    QGuiApplication qapp(qargc, qargv);
    const std::unique_ptr<LabelOutput> output = MakeDeployedLabelOutput(
        LabelDeploySettings(app.ws, a.waitSeconds), a.printer == "default" ? std::string() : a.printer);
    const LabelReprintResult r = ReprintLabelFromRecord(app.ws, a.serial, a.reason, app.appLink, *output);
    if (!r.ok()) {
        std::fprintf(stderr, "velmora label reprint: %s (%s)\n", r.text.c_str(), r.detail.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", r.detail.c_str());
    return kExitOk;
}

}  // namespace

void AddLabelReprintCommand(CommandLine& line, CLI::App& label_group) {
    // Shared with the callback, because the options below store into it after this method returns.
    auto a = std::make_shared<ReprintArgs>();
    CLI::App* reprint = line.AddCommand(label_group, "reprint",
                                        "print a camera's label again from its run record, and record the reprint",
                                        [a] { return Reprint(*a); });
    reprint->add_option("SERIAL", a->serial, "the camera's serial number (its latest run), or a run's id")->required();
    reprint->add_option("--reason", a->reason, "why the label is printed again; kept with the record")
        ->type_name("TEXT")
        ->required();
    reprint->add_option("--printer", a->printer, "the CUPS queue (default: the default destination)")->type_name("QUEUE");
    reprint->add_option("--wait", a->waitSeconds,
                        "seconds to wait for the printer to finish each job (default: deploy.ini's PrintJobWaitSeconds)")
        ->type_name("SECONDS")
        ->check(CommandLine::WholeNumber(1, 600));
    CommandLine::AddWorkspaceOption(reprint, &a->workspace);
}

}  // namespace velmora
