/*
 * Takes the main window's place on a terminal: Open reads the station settings and prints them
 * with the workspace, language and server in use, and Close writes them back. Both work on the
 * settings held in the object, so Open has to come first, or Close would write values that were
 * never read. The account and the template name are the exception: Close takes them from the
 * application and the test configuration, as they stand at that moment.
 */
#include "cli/headless_console.h"

#include "app/core_dumps.h"
#include "app/language.h"
#include "app/scheduler.h"
#include "run/test_config.h"

namespace velmora {

// The path of config.ini is built here, so app.ws must already be filled in. The application and
// the scheduler are held by reference and must outlive this object.
HeadlessConsole::HeadlessConsole(CVelmoraApp& app, Scheduler& scheduler, std::FILE* out)
    : app_(app), scheduler_(scheduler), out_(out), ini_(app.ws.DataDir + "config.ini") {}

void HeadlessConsole::Open() {
    settings_.Read(ini_);
    // Close saves the account from app_, so without this copy a run with no login would not write
    // back the remembered one.
    app_.FGAccount = settings_.FGAccount;
    const CLanguage& lang = CLanguage::Instance();
    std::fprintf(out_, "%s\n", CVelmoraApp::Title().c_str());
    std::fprintf(out_, "workspace: %s\n", app_.ws.ExeDir.c_str());
    if (app_.ws.LanguageDir.empty())
        std::fprintf(out_, "language: built-in texts (no language folder)\n");
    else
        std::fprintf(out_, "language: %d %s (%s) from %s\n", lang.current(), lang.name(lang.current()).c_str(),
                     lang.code(lang.current()).c_str(), app_.ws.LanguageDir.c_str());
    for (const std::string& problem : lang.problems()) std::fprintf(out_, "language: %s\n", problem.c_str());
    std::fprintf(out_, "settings: %s%s\n", ini_.path().c_str(), ini_.fileExists() ? "" : " (not written yet: defaults)");
    const StationSettings& s = settings_;
    std::fprintf(out_,
                 "  autoTest=%d decodeMode=%d NoLoginNoPrint=%d autoUploadFile=%d filePath=%s "
                 "autoUploadAudio=%d audioPath=%s\n",
                 s.autoTest, s.decodeMode, s.noLoginNoPrint, s.autoUploadFile, s.filePath.c_str(),
                 s.autoUploadAudio, s.audioPath.c_str());
    std::fprintf(out_, "  FGAccount=%s testFormName=%s PtzSpeed=%d\n", s.FGAccount.c_str(),
                 s.testFormName.c_str(), s.ptzSpeed);
    std::fprintf(out_, "  presets:");
    for (const auto& p : s.presets) std::fprintf(out_, " %d/%d", p.type, p.value);
    std::fprintf(out_, "\n");
    // Secrets are never printed; only where the station will connect.
    std::fprintf(out_, "factory server: %s\n", app_.deploy.FactoryBaseUrl.c_str());
    std::fprintf(out_, "core dumps: %s\n",
                 CoreDumpsPossible() ? "on (a core dump holds every secret in clear; AllowCoreDumps=0 in deploy.ini turns them off)" : "off");
    for (const std::string& notice : app_.startupNotices) std::fprintf(out_, "notice: %s\n", notice.c_str());
    // Output to a pipe is buffered in blocks; the flush lets a waiting script see the start-up
    // text at once.
    std::fflush(out_);
}

int HeadlessConsole::Close(std::string* error) {
    // Changes a copy, so settings() still returns what Open read.
    StationSettings s = settings_;
    s.autoTest = StationSettings::CheckState(s.autoTest, false);
    s.decodeMode = StationSettings::CheckState(s.decodeMode, true);
    s.noLoginNoPrint = StationSettings::CheckState(s.noLoginNoPrint, true);
    s.autoUploadFile = StationSettings::CheckState(s.autoUploadFile, false);
    s.autoUploadAudio = StationSettings::CheckState(s.autoUploadAudio, false);
    s.FGAccount = app_.FGAccount;
    // The template the station tested with, as the test configuration names it.
    s.testFormName = theTestConfig.name;
    s.ptzSpeed = StationSettings::PtzSliderPosition(s.ptzSpeed);
    return s.Write(ini_, error);
}

}  // namespace velmora
