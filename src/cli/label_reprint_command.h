#pragma once
// `velmora label reprint SERIAL --reason TEXT [--printer QUEUE]`: prints a camera's label again
// from its run record in the results store (its template's layout, its cloud ID, serial, SIM
// card number and MAC address), and records the reprint in that record with its reason and
// job. Only a camera whose run passed (or failed at nothing but its label) gets one.
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;

void AddLabelReprintCommand(CommandLine& line, CLI::App& label_group);

}  // namespace velmora
