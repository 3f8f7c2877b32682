#include "station_options.h"

namespace velmora {

void AddStationOptions(CLI::App& root, StationOptions& o) {
    CommandLine::AddWorkspaceOption(&root, &o.workspace);
    root.add_flag("--headless", o.headless, "run without a window; what the operator would see is printed");
    root.add_option("--exit-after", o.exit_after, "end the station in order after this many seconds")
        ->type_name("SECONDS")
        ->check(CommandLine::Seconds());
    root.add_flag("--version", o.version, "print the station's title and version");
    // Developers: the options of a test run (--test SERIAL, --auto-video, --json) go here.
}

}  // namespace velmora
