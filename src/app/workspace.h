#pragma once
// The station's workspace: the folder that holds Data/, TestLog/ and language/ (on Windows the
// program's own folder). Paths use '/' and folder paths end in '/', except ExeDir.
#include <string>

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
};

}  // namespace velmora
