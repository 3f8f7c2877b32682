#pragma once
// `velmora template ...` and `velmora label ...`: a view of the template and layout files for
// people and scripts.
#include "cli/command_line.h"

namespace velmora {

void AddTemplateCommand(CommandLine& line);  // template list | show NAME | add NAME [--type N]
void AddLabelCommand(CommandLine& line);     // label show NAME

}  // namespace velmora
