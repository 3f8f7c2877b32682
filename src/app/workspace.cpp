#include "workspace.h"

namespace velmora {

Workspace Workspace::At(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    Workspace w;
    w.ExeDir = root;
    w.DataDir = root + "/Data/";
    w.LanguageDir = root + "/language/";
    w.TestLogDir = root + "/TestLog/";
    w.TestFormDir = w.DataDir + "TestForm/";
    w.LabelFormDir = w.TestFormDir;
    w.FirmwareDir = w.DataDir + "Firmware/";
    return w;
}

}  // namespace velmora
