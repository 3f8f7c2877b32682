#pragma once
// The start-up plan of every way the program runs (station, helper commands): the workspace
// from --workspace, else $VELMORA_HOME, else the program's folder when writable, else
// $XDG_DATA_HOME/velmora; the shipped language folders; the locale and the stored choice.
#include <string>

#include "app/velmora_app.h"

namespace velmora {

StartupPlan MakeStartupPlan(const std::string& workspace_option);

}  // namespace velmora
