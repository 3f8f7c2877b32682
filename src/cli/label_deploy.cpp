/*
 * Fills in just the three deploy values that label printing reads, keeping them as text; a
 * positive wait becomes decimal text and the file's own wait is then not read.
 */
#include "cli/label_deploy.h"

#include <string>

#include "app/ini_settings.h"

namespace velmora {

DeploySettings LabelDeploySettings(const Workspace& ws, int wait_seconds) {
    const CIniSettings ini(DeploySettings::Path(ws));
    DeploySettings deploy;
    deploy.PrintJobWaitSeconds =
        wait_seconds > 0 ? std::to_string(wait_seconds) : ini.ReadString("Deploy", "PrintJobWaitSeconds");
    deploy.LabelLanguage = ini.ReadString("Deploy", "LabelLanguage");
    deploy.LabelDpi = ini.ReadString("Deploy", "LabelDpi");
    return deploy;
}

}  // namespace velmora
