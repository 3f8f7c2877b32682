// Read-only views of the station files (and adding a template), one value per line so scripts
// can pick them apart. The WiFi password is never printed.
#include "cli/files_command.h"
#include "cli/label_warnings_output.h"

#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/deploy_settings.h"
#include "app/file_util.h"
#include "app/ini_settings.h"
#include "label/label_layout.h"
#include "cli/label_print_command.h"
#include "cli/label_reprint_command.h"
#include "app/language.h"
#include "cli/startup_plan.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "app/velmora_app.h"
#include "app/workspace.h"
#include "app/xml_values.h"

namespace velmora {
namespace {

// --workspace, else $VELMORA_HOME, else the station's default; the texts in the operator's
// language, as the station shows them. Nothing is created on disk.
Workspace OpenWorkspace(const std::string& option) {
    // Calls InitLanguage rather than the Init that a dealer login uses. The workspace is returned
    // by value, so it stays valid after app is gone.
    CVelmoraApp app;
    app.InitLanguage(MakeStartupPlan(option));
    return app.ws;
}

// A name taken from the command line must stay inside the template folder.
bool SafeName(const std::string& name) {
    // Refuses the empty name, a name with a slash and the two directory names. A name such as a..b
    // passes, because two dots climb a level only when they are the whole name.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

void Line(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }
void Line(const char* key, int value) { std::printf("%s=%d\n", key, value); }
// Goes through FormatDouble and the string overload, so decimals look the same here as in the
// component lines of PrintLayout.
void Line(const char* key, double value) { Line(key, FormatDouble(value)); }

// The keys repeat the model's field names as they are spelled, ligtMode and enablePtzDirction
// included. Scripts match on these words, so tidying one up here breaks them.
void PrintTemplate(const TestConfigModel& m, const std::string& path) {
    Line("name", m.name);
    Line("file", path);
    Line("devType", m.devType);
    Line("enableLightMode", m.enableLightMode);
    Line("ligtMode", m.ligtMode);
    Line("ircutMode", m.ircutMode);
    Line("enablePtzDirction", m.enablePtzDirction);
    Line("ptzDirction", m.ptzDirction);
    Line("enablePtzStep", m.enablePtzStep);
    Line("ptzStepVerStep", m.ptzStepVerStep);
    Line("ptzStepVerSpeed", m.ptzStepVerSpeed);
    Line("ptzStepHorStep", m.ptzStepHorStep);
    Line("ptzStepHorSpeed", m.ptzStepHorSpeed);
    Line("enableGunStep", m.enableGunStep);
    Line("gunLeftDown_x", m.gunLeftDown_x);
    Line("gunLeftDown_y", m.gunLeftDown_y);
    Line("gunRightTop_x", m.gunRightTop_x);
    Line("gunRightTop_y", m.gunRightTop_y);
    Line("enableVideoDirection", m.enableVideoDirection);
    Line("enableCustomConfig", m.enableCustomConfig);
    Line("enableP2p", m.enableP2p);
    Line("enableAutoLicense", m.enableAutoLicense);
    Line("testTfCard", m.testTfCard);
    Line("uploadServer", m.uploadServer);
    Line("wifi_ssid", m.wifi_ssid);
    // The unreadable case is tested first, so a password that could not be read is not mistaken
    // for an empty one. A readable password prints as eight asterisks whatever its length, which
    // gives away only that one is set.
    Line("wifi_pass", m.wifiPassUnreadable ? "(unreadable)" : m.wifi_pass.empty() ? "" : "********");
    Line("wifi_signal_floor", m.wifi_signal_floor);
    Line("g4_signal_floor", m.g4_signal_floor);
    Line("enableFirmwareVerCheck", m.enableFirmwareVerCheck);
    Line("firmware_name", m.firmware_name);
    Line("firmware_model", m.firmware_model);
    Line("firmware_version", m.firmware_version);
    Line("firmware_data", m.firmware_data);
    Line("enableFiremwareTip", m.enableFiremwareTip);
    Line("printFormwork", m.printFormwork);
    Line("enableAutoPrint", m.enableAutoPrint);
    Line("enableOptimumDistance", m.enableOptimumDistance);
    Line("optimumDistance", m.optimumDistance);
    // The cast is needed: a size_t converts equally well to int and to double, so the call to Line
    // would be ambiguous without it.
    Line("items", static_cast<int>(m.items.size()));
    for (size_t i = 0; i < m.items.size(); ++i) {
        // Items are numbered from 1, so index 0 prints as item 1. The name stands last on the
        // line, where spaces in it cannot be confused with the next field.
        std::printf("item %zu: type=%d sec=%d name=%s\n", i + 1, m.items[i].type, m.items[i].sec,
                    ItemKindName(m.items[i].type).c_str());
    }
}

void PrintLayout(const TipsConfig& l, const std::string& path) {
    Line("file", path);
    Line("width", l.width);
    Line("height", l.height);
    Line("div", l.div);
    Line("num", l.num);
    Line("row", l.row);
    Line("en", l.en);
    Line("wholeDots", l.wholeDots);
    Line("components", static_cast<int>(l.components.size()));
    for (size_t i = 0; i < l.components.size(); ++i) {
        const _TIP_LABEL_PARAM& c = l.components[i];
        // The value is free text and therefore comes last: a reader can take everything after
        // value= as one field, even with spaces in it.
        std::printf("component %zu: type=%d bShow=%d x=%s y=%s width=%s height=%s font=%s flag=%d "
                    "isCuston=%d value=%s\n",
                    i + 1, c.type, c.bShow, FormatDouble(c.x).c_str(), FormatDouble(c.y).c_str(),
                    FormatDouble(c.width).c_str(), FormatDouble(c.height).c_str(),
                    FormatDouble(c.font).c_str(), c.flag, c.isCuston, c.value.c_str());
    }
}

int ListTemplateNames(const std::string& workspace) {
    Workspace ws = OpenWorkspace(workspace);
    // With no templates the loop prints nothing and the command still succeeds, so a script should
    // read an empty list as a valid answer.
    for (const std::string& name : ListTemplates(ws.TestFormDir)) std::printf("%s\n", name.c_str());
    return kExitOk;
}

int ShowTemplate(const std::string& workspace, const std::string& shown_name) {
    Workspace ws = OpenWorkspace(workspace);
    std::string name = TemplateNameFromDisplay(shown_name);
    TestConfigModel model;
    // path() is asked only after the name and the folder are set on the model.
    model.name = name;
    model.setTemplateDir(ws.TestFormDir);
    std::string path = model.path();
    // The name is judged before the disk is touched: for ../x the slash fails SafeName and
    // FileExists is not called.
    if (!SafeName(name) || !FileExists(path)) {
        std::fprintf(stderr, "velmora: no template %s in %s\n", name.c_str(), ws.TestFormDir.c_str());
        return kExitFailed;
    }
    if (!model.ReadFile(path)) {
        std::fprintf(stderr, "velmora: cannot read %s: %s\n", path.c_str(), model.ReadProblem().c_str());
        return kExitFailed;
    }
    // A read can succeed and still leave a problem text. It goes to standard error, the values are
    // printed all the same and the exit code stays kExitOk.
    if (!model.ReadProblem().empty()) std::fprintf(stderr, "velmora: %s: %s\n", path.c_str(), model.ReadProblem().c_str());
    PrintTemplate(model, path);
    if (model.wifiPassUnreadable) std::fprintf(stderr, "velmora: %s\n", model.UnreadableNotice().c_str());
    return kExitOk;
}

// The built-in app-download link of this workspace's deployment (no dealer is logged in here),
// read without creating Data/deploy.ini.
std::string BuiltInAppLink(const Workspace& ws) {
    // Starts from the factory settings and replaces the host alone, so whatever else the link is
    // built from keeps its factory value even when deploy.ini exists.
    DeploySettings deploy = DeploySettings::Factory();
    const std::string path = DeploySettings::Path(ws);
    if (FileExists(path)) {
        std::string host = CIniSettings(path).ReadString("Deploy", "AppDownloadHost");
        // An empty value in the file leaves the factory host in place.
        if (!host.empty()) deploy.AppDownloadHost = host;
    }
    return deploy.AppDownloadLink();
}

int AddTemplateFile(const std::string& workspace, const std::string& name, int dev_type) {
    Workspace ws = OpenWorkspace(workspace);
    std::string detail;
    // The name is passed on as typed, and the result code alone decides the exit code. The message
    // for that code goes to standard output on failure too; the detail, if there is one, goes to
    // standard error.
    int result = AddTemplate(ws.TestFormDir, name, dev_type, BuiltInAppLink(ws), &detail);
    std::printf("%s\n", AddTemplateMessage(result).c_str());
    if (!detail.empty()) std::fprintf(stderr, "velmora: %s\n", detail.c_str());
    return result == kAddTemplateOk ? kExitOk : kExitFailed;
}

int ShowLabelLayout(const std::string& workspace, const std::string& shown_name, int dpi) {
    Workspace ws = OpenWorkspace(workspace);
    std::string name = TemplateNameFromDisplay(shown_name);
    std::string path = LabelLayoutPath(ws.TestFormDir, name);
    TipsConfig layout;
    InitLabelLayout(layout);
    // This text is shown when SafeName refuses the name, because the load is then skipped. When
    // the load itself fails, it has been handed this string to put its own reason in.
    std::string problem = "not a template name";
    if (!SafeName(name) || !LoadLabelLayout(layout, path, &problem)) {
        std::fprintf(stderr, "velmora: cannot read the label layout %s: %s\n", path.c_str(), problem.c_str());
        return kExitFailed;
    }
    PrintLayout(layout, path);
    // The warnings depend on the printer resolution, unlike the values above, and have no effect
    // on the exit code.
    PrintLabelWarnings(layout, dpi);
    return kExitOk;
}

// The parsed words and options live as long as the command line that fills them.
struct FilesArgs {
    std::string workspace;
    std::string name;
    int dev_type = 0;
    // The help text of --dpi states this default as well, so change the two together.
    int dpi = 203;
};

}  // namespace

void AddTemplateCommand(CommandLine& line) {
    // The three subcommands bind to one record. Their lambdas capture the pointer and read the
    // fields when the action runs; capturing the values here would freeze the defaults from before
    // parsing.
    auto a = std::make_shared<FilesArgs>();
    CLI::App* group = line.AddCommand(line.root(), "template", "the test templates");
    CLI::App* list = line.AddCommand(*group, "list", "list the test templates, one name a line",
                                     [a] { return ListTemplateNames(a->workspace); });
    CommandLine::AddWorkspaceOption(list, &a->workspace);
    CLI::App* show = line.AddCommand(*group, "show", "print a template's values, one per line",
                                     [a] { return ShowTemplate(a->workspace, a->name); });
    show->add_option("NAME", a->name, "the template (as the template list shows it)")->required();
    CommandLine::AddWorkspaceOption(show, &a->workspace);
    CLI::App* add = line.AddCommand(*group, "add", "add a template with the default values",
                                    [a] { return AddTemplateFile(a->workspace, a->name, a->dev_type); });
    add->add_option("NAME", a->name, "the new template's name")->required();
    // The parser refuses other values, so AddTemplateFile sees 0, 1 or 2, and 0 when the option is
    // left out.
    add->add_option("--type", a->dev_type, "the kind of camera: 0, 1 or 2")->type_name("0|1|2")->check(CommandLine::WholeNumber(0, 2));
    CommandLine::AddWorkspaceOption(add, &a->workspace);
}

void AddLabelCommand(CommandLine& line) {
    auto a = std::make_shared<FilesArgs>();
    CLI::App* group = line.AddCommand(line.root(), "label", "the label layouts");
    CLI::App* show = line.AddCommand(*group, "show", "print a template's label layout, one value per line",
                                     [a] { return ShowLabelLayout(a->workspace, a->name, a->dpi); });
    show->add_option("NAME", a->name, "the template whose layout is shown")->required();
    // A value outside 72 to 2400 is refused while parsing, before the layout is opened.
    show->add_option("--dpi", a->dpi, "the printer's resolution the warnings are for (default 203)")
        ->type_name("N")
        ->check(CommandLine::WholeNumber(72, 2400));
    CommandLine::AddWorkspaceOption(show, &a->workspace);
    // print and reprint are handed this same group, which makes them siblings of show under label.
    AddLabelPrintCommand(line, *group);
    AddLabelReprintCommand(line, *group);
}

}  // namespace velmora
