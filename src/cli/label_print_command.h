#pragma once
// `velmora label print TEMPLATE ...`: prints a template's label with given or sample device
// values on a CUPS queue, or writes it as PDF or PNG, so a new layout can be checked without a
// camera. On a queue it succeeds (exit 0) only when the printer completed every job, as the
// station's print does.
// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

// Declares the verb under the `label` command word.
void AddLabelPrintCommand(CommandLine& line, CLI::App& label_group);

}  // namespace velmora
