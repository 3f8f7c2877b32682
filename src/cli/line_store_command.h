#pragma once
// `velmora results status|migrate|login`: the line store the run records are copied to.
namespace CLI {
class App;
}

namespace velmora {

class CommandLine;

// results status                 the queue for the line store and the sender's last error
// results migrate URL            bring the line store's schema up to date
// results login URL              store its password (typed at a prompt, or the first line of
//                                standard input), never on the command line
void AddLineStoreCommands(CommandLine& line, CLI::App& results);

}  // namespace velmora
