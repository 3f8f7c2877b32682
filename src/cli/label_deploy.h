#pragma once
// The deploy.ini values a label command prints with (PrintJobWaitSeconds, LabelLanguage,
// LabelDpi), read as they are without creating or completing the file, so a test print says
// what the line would.
#include "app/deploy_settings.h"

namespace velmora {

// `wait_seconds` > 0 replaces PrintJobWaitSeconds (the command's --wait).
DeploySettings LabelDeploySettings(const Workspace& ws, int wait_seconds);

}  // namespace velmora
