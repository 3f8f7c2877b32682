/*
 * Declares the station's options on the CLI11 root and ties them to the fields of StationOptions,
 * so that parsing fills the struct and an option left out keeps the default its field had. Which
 * options need or exclude each other is declared here too, so a bad combination is refused while
 * parsing.
 */
#include "cli/station_options.h"

#include "cli/command_line.h"

namespace velmora {

// CLI11 keeps references to the fields of o, so the struct must outlive the parsing of root.
void AddStationOptions(CLI::App& root, StationOptions& o) {
    CommandLine::AddWorkspaceOption(&root, &o.workspace);
    // The window runs no test of its own choosing and prints no lines: the options that ask for
    // that are refused without --headless instead of being ignored.
    auto* headless =
        root.add_flag("--headless", o.headless, "run without a window; what the operator would see is printed");
    root.add_option("--exit-after", o.exit_after, "end the station in order after this many seconds")
        ->type_name("SECONDS")
        ->check(CommandLine::Seconds());
    root.add_flag("--version", o.version, "print the program's version (the one its package carries)");
    auto* test = root.add_option("--test", o.test,
                                 "headless: test the camera SERIAL once it is listed; exit 0 PASS, 5 PASS with "
                                 "warnings, 1 FAIL, 3 ERROR or ABORTED, 2 refused, 4 not listed in time")
                     ->type_name("SERIAL");
    auto* auto_video = root.add_flag("--auto-video", o.auto_video,
                                     "test camera after camera until stopped (simulated LAN or a factory LAN only); "
                                     "the window ticks 自动出图 and starts at once, without the start-up dialogs "
                                     "(the remembered dealer account logs in, the stored template is used)");
    // An exclusion in CLI11 works both ways, whichever option comes first. --auto-video does not
    // need --headless, because the window accepts it too.
    test->excludes(auto_video)->needs(headless);
    root.add_flag("--json", o.json, "headless: print every test line as one JSON object")->needs(headless);
    root.add_option("--json-log", o.json_log,
                    "the window: also write every test line to FILE as one JSON object per line, as "
                    "--headless --json prints them (FILE is replaced)")
        ->type_name("FILE")
        ->excludes(headless);
    // Needing --test also brings in its need for --headless: --test-wait 60 is accepted only with
    // both of them.
    root.add_option("--test-wait", o.test_wait, "how long --test waits for its camera to be listed (default 30)")
        ->type_name("SECONDS")
        ->check(CommandLine::Seconds())
        ->needs(test);
    root.add_option("--results-server", o.results_server,
                    "copy the run records to this line store (PostgreSQL) instead of deploy.ini ResultsServer; "
                    "its password is the one `velmora results login` stored")
        ->type_name("URL");
}

}  // namespace velmora
