#pragma once
// The velmora command line: one CLI11 tree for the station and every helper command, so that
// every command refuses, helps and exits the same way.
//
// Where to add things:
//   * an option of the station itself (velmora [OPTIONS], e.g. --test SERIAL, --auto-video,
//     --json): a field in `StationOptions` (station_options.h) and one line in
//     `AddStationOptions` (station_options.cpp); RunStation in main.cpp reads the field;
//   * a helper command (velmora WORD ...): a function `AddXxxCommand(CommandLine&)` next to
//     the command's code, which declares its words, options and action with `AddCommand`,
//     and one line in the list of commands in main.cpp. A command with verbs (template list,
//     label show, a future label print) adds the verbs as subcommands of its word.
// `velmora --help` lists every option and command from this tree; nothing else to update.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace velmora {

// Exit codes of every command: 0 done, 1 failed, 2 the command line was wrong (nothing was
// done), 3 the workspace could not be made.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWorkspace = 3;

class CommandLine {
public:
    // What a command does once its words and options are parsed; returns the exit code.
    using Action = std::function<int()>;

    explicit CommandLine(Action station);

    CLI::App& root() { return app_; }

    // A command word (or a verb under one) with its one-line description. With an action it is
    // a command that runs; without one it only groups verbs and one of them is required.
    CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                         Action action = {});

    // Checks with the station's own wording ("--scale wants a whole number from 1 to 64, not
    // 'x'"); they show nothing in the synopsis.
    static CLI::Validator WholeNumber(int minimum, int maximum);
    static CLI::Validator Seconds();

    // --workspace DIR on a command that reads or writes the station's files.
    static void AddWorkspaceOption(CLI::App* command, std::string* workspace);

    // Parses and runs the chosen command (or the station). Usage errors are printed to `err`
    // with the synopsis of the command concerned and give kExitUsage; --help prints to `out`.
    int Run(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

    // "velmora template add NAME [--type 0|1|2] [--workspace DIR]"
    static std::string Synopsis(const CLI::App& command, bool with_workspace = true);
    // The whole tree, one line per option and per runnable command (velmora --help).
    std::string Overview() const;
    // A bash completion script of the whole tree: command words, verbs and options at each
    // level, file names after an option that takes a file or folder.
    std::string BashCompletion() const;
    // `velmora completion bash` prints it (the build installs its output).
    void AddCompletionCommand();

private:
    bool HandOverWorkspace(CLI::App& command, std::FILE* err);

    CLI::App app_;
    Action station_;
    std::map<const CLI::App*, Action> actions_;
};

}  // namespace velmora
