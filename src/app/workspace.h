#pragma once
// The station's workspace: the folder that holds Data/, TestLog/ and language/ (on Windows the
// program's own folder). Paths use '/' and folder paths end in '/', except ExeDir.
#include <string>
#include <vector>

namespace velmora {

struct Workspace {
    std::string ExeDir;        // workspace root, no trailing '/'
    std::string DataDir;       // ExeDir + "/Data/"
    std::string LanguageDir;   // the language folder in use (see ResolveLanguageDir)
    std::string TestLogDir;    // ExeDir + "/TestLog/"
    std::string TestFormDir;   // DataDir + "TestForm/"
    std::string LabelFormDir;  // same folder as TestFormDir, for the label dialogs
    std::string FirmwareDir;   // DataDir + "Firmware/"

    // The paths of a workspace rooted at `root` (trailing '/' removed). LanguageDir is the
    // workspace's own "language/" folder; the start-up may point it at the shipped one.
    static Workspace At(std::string root);

    // Creates the folders the station needs, in the start-up order: DataDir, then TestLogDir,
    // LabelFormDir, FirmwareDir and TestFormDir (the language folder is never created). False
    // when one of them does not exist afterwards; `error` then names the folder and the reason.
    bool Create(std::string* error = nullptr) const;

    // Moves "TestConfig.xml" from DataDir into TestFormDir when TestFormDir has none. True when
    // a file was moved; with a file in both places both stay.
    bool MigrateTestConfig() const;
};

// The folder the running program was started from (no trailing '/'); empty when unknown.
std::string ProgramDir();

// The workspace when none is given: the program's folder when it is writable and not one of
// the system's program folders (/usr/..., /bin, /sbin: an installed station), otherwise
// $XDG_DATA_HOME/velmora (~/.local/share/velmora).
std::string DefaultWorkspaceRoot(const std::string& program_dir);
bool IsSystemProgramDir(const std::string& dir);

// The language folders that come with a program in `program_dir` (<prefix>/bin): the build
// tree's or installation's <prefix>/share/velmora/language/.
std::vector<std::string> ShippedLanguageDirs(const std::string& program_dir);

// The language folder in use: the workspace's own when it exists, otherwise the first shipped
// one that exists, otherwise empty (the station then runs on its built-in Chinese texts).
std::string ResolveLanguageDir(const Workspace& ws, const std::vector<std::string>& shipped);

}  // namespace velmora
