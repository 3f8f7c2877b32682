#pragma once
// `velmora label print TEMPLATE ...`: prints a template's label with given or sample device
// values on a CUPS queue, or writes it as PDF or PNG, so a new layout can be checked without a
// camera. On a queue it succeeds (exit 0) only when the printer completed every job, as the
// station's print does.
#include "cli/command_line.h"

namespace velmora {

// Declares the verb under the `label` command word.
void AddLabelPrintCommand(CommandLine& line, CLI::App& label_group);

}  // namespace velmora
