#pragma once
// `velmora results ...`: the run records of the station's results store for people and tools:
// list, show, export (JSON lines, CSV, OpenHTF), the day's summary, and the re-sending of the
// reports kept because they did not reach the factory server.
// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

// results list [--day D] [--serial S] [--outcome O] [--template T] [--limit N]
// results show ID|SERIAL [--json]
// results export [--format jsonl|csv|openhtf] [--since T] [--until T]
// results summary [--day D]
// results retry-reports
// results status | migrate URL | login URL (line_store_command.h)
void AddResultsCommand(CommandLine& line);

}  // namespace velmora
