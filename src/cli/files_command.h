#pragma once
// `velmora template ...` and `velmora label ...`: a view of the template and layout files for
// people and scripts.
// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

void AddTemplateCommand(CommandLine& line);  // template list | show NAME | add NAME [--type N]
void AddLabelCommand(CommandLine& line);     // label show NAME

}  // namespace velmora
