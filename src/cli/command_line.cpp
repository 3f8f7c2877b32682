/*
 * Parses the command line with a CLI11 tree and runs the one action it selects. Commands are added
 * first through AddCommand, which files each action under its node in actions_. Run then parses,
 * finds the deepest parsed node with Chosen, settles the workspace folder and calls the action, or
 * station_ when no command word was given. The help listing, usage lines and bash script are built
 * by walking the same tree at the time of the call, so a command has to be added before then to
 * appear.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velmora {
namespace {

// The help flag is listed once, at the top; it is not part of a command's synopsis.
bool IsHelp(const CLI::Option* o) { return o->get_name() == "--help" || o->get_name() == "-h,--help"; }

// The name list is split at its commas, and the strict comparison keeps the first of two names of
// equal length. A type size of 0 means the option takes no value, so no type word follows;
// otherwise the result looks like "-o FILE".
std::string OptionWord(const CLI::Option* o) {
    // All names ("-o,--output"); the synopsis shows the shortest.
    std::string name = o->get_name(false, true);
    std::string shortest = name;
    size_t start = 0;
    while (start <= name.size()) {
        size_t comma = name.find(',', start);
        std::string part = name.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty() && part.size() < shortest.size()) shortest = part;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (o->get_type_size() != 0 && !o->get_type_name().empty()) shortest += " " + o->get_type_name();
    return shortest;
}

// Each parent's name is put in front on the way up, giving "velmora template add" for the verb
// add. The root's own name comes from the constructor.
std::string CommandPath(const CLI::App& command) {
    std::string path = command.get_name();
    for (const CLI::App* p = command.get_parent(); p; p = p->get_parent()) path = p->get_name() + " " + path;
    return path;
}

// The deepest command the parse reached (also after a failed parse).
const CLI::App* Chosen(const CLI::App& root) {
    // If a parse fails after "template" but before a verb, the walk ends at template, and the
    // usage line is that of the group.
    const CLI::App* at = &root;
    for (;;) {
        std::vector<const CLI::App*> next = at->get_subcommands([](const CLI::App* s) { return s->parsed(); });
        if (next.empty()) return at;
        at = next.front();
    }
}

void Leaves(const CLI::App* command, std::vector<const CLI::App*>& out) {
    // The filter form of get_subcommands looks at every child, while the call without arguments
    // returns just those met in the parse. Groups are descended into and not listed themselves.
    std::vector<const CLI::App*> subs = command->get_subcommands([](const CLI::App*) { return true; });
    for (const CLI::App* s : subs) {
        if (s->get_subcommands([](const CLI::App*) { return true; }).empty())
            out.push_back(s);
        else
            Leaves(s, out);
    }
}

}  // namespace

CommandLine::CommandLine(Action station) : app_("Velmora, the factory test station for network cameras", "velmora"),
                                           station_(std::move(station)) {
    app_.require_subcommand(0, 1);
    app_.set_help_flag("-h,--help", "print this help (of one command: velmora COMMAND --help)");
    app_.get_formatter()->label("Usage", "usage");
    app_.footer("Run 'velmora COMMAND --help' for the options of one command.");
}

// The new node is owned by parent, and its address is the key in actions_, so Run finds the action
// without comparing names. A group has no entry there; the required verb makes the parse refuse
// the bare word.
CLI::App* CommandLine::AddCommand(CLI::App& parent, const std::string& name, const std::string& description,
                                  Action action) {
    CLI::App* command = parent.add_subcommand(name, description);
    if (action)
        actions_[command] = std::move(action);
    else
        command->require_subcommand(1);
    return command;
}

CLI::Validator CommandLine::WholeNumber(int minimum, int maximum) {
    return CLI::Validator(
        [minimum, maximum](std::string& value) -> std::string {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // strtol has to stop at the terminator, so "12x" and "x" are refused. The empty value
            // needs its own test: strtol gives 0 with end on the terminator, and 0 may lie in the
            // range.
            if (value.empty() || *end != '\0' || n < minimum || n > maximum)
                return "wants a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                       ", not '" + value + "'";
            return {};
        },
        "");
}

CLI::Validator CommandLine::Seconds() {
    // 2000000 seconds are 2000000000 milliseconds, just under the int limit of 2147483647.
    constexpr int kMaxSeconds = 2000000;
    return CLI::Validator(
        [](std::string& value) -> std::string {
            char* end = nullptr;
            // strtod accepts "nan", for which every ordering comparison is false. The check below
            // is therefore written as !(seconds >= 0); seconds < 0 would let it through.
            const double seconds = std::strtod(value.c_str(), &end);
            // The station's timers count milliseconds in an int.
            if (value.empty() || *end != '\0' || !(seconds >= 0) || seconds > kMaxSeconds)
                return "wants a number of seconds from 0 to " + std::to_string(kMaxSeconds) + ", not '" + value + "'";
            return {};
        },
        "");
}

// The parse writes into *workspace, so the string has to outlive it. TakesPath reads the type name
// DIR, which is what makes bash offer file names after this option.
void CommandLine::AddWorkspaceOption(CLI::App* command, std::string* workspace) {
    command->add_option("--workspace", *workspace,
                        "the workspace folder of the station and of every command that uses one "
                        "(else $VELMORA_HOME, else the default one)")
        ->type_name("DIR");
}

// Positionals come before options whatever their order of registration, and brackets mark what may
// be left out. The closing word follows the minimum number of subcommands: 0, as for the root,
// gives [COMMAND ...], and 1 gives COMMAND.
std::string CommandLine::Synopsis(const CLI::App& command, bool with_workspace) {
    std::string line = CommandPath(command);
    for (const CLI::Option* o : command.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        const std::string name = o->get_name(true);
        line += o->get_required() ? " " + name : " [" + name + "]";
    }
    for (const CLI::Option* o : command.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
        if (IsHelp(o) || (!with_workspace && o->get_name() == "--workspace")) continue;
        line += o->get_required() ? " " + OptionWord(o) : " [" + OptionWord(o) + "]";
    }
    if (!command.get_subcommands([](const CLI::App*) { return true; }).empty())
        line += command.get_require_subcommand_min() == 0 ? " [COMMAND ...]" : " COMMAND";
    return line;
}

std::string CommandLine::Overview() const {
    // Both columns are aligned over the whole listing so that it reads as one table.
    std::vector<std::pair<std::string, std::string>> options, commands;
    for (const CLI::Option* o : app_.get_options([](const CLI::Option* o) { return o->nonpositional(); }))
        options.emplace_back(o->get_name(false, true) + (o->get_type_size() != 0 && !o->get_type_name().empty()
                                                  ? " " + o->get_type_name()
                                                  : std::string()),
                             o->get_description());
    std::vector<const CLI::App*> leaves;
    Leaves(&app_, leaves);
    for (const CLI::App* c : leaves) {
        // --workspace is listed once, with the station's options.
        std::string synopsis = Synopsis(*c, false);
        // A leaf has the root above it, so its synopsis begins with "velmora "; cutting up to the
        // first space leaves "template add NAME" and its options.
        commands.emplace_back(synopsis.substr(synopsis.find(' ') + 1), c->get_description());
    }
    // A synopsis longer than the column keeps its description on its line, unaligned, so
    // one command with many options does not push every description off the screen.
    constexpr size_t kMaxWidth = 44;
    size_t width = 0;
    for (const auto* list : {&options, &commands})
        for (const auto& [left, right] : *list)
            if (left.size() <= kMaxWidth) width = std::max(width, left.size());
    // A left part shorter than width is padded to width plus two spaces: with width 30, one of 10
    // characters gets 22. Longer ones get the two spaces alone.
    auto table = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
        std::string text;
        for (const auto& [left, right] : rows)
            text += "  " + left + std::string(left.size() < width ? width - left.size() + 2 : 2, ' ') + right + "\n";
        return text;
    };
    return app_.get_description() + "\n\nusage: velmora [OPTIONS]\n       velmora COMMAND ...\n\nOptions:\n" +
           table(options) + "\nCommands:\n" + table(commands) + "\n" + app_.get_footer() + "\n";
}

namespace {

// Every name of an option ("-o", "--output"), and whether it takes a file or folder.
std::vector<std::string> OptionNames(const CLI::Option* o) {
    std::vector<std::string> names;
    const std::string all = o->get_name(false, true);
    size_t start = 0;
    while (start <= all.size()) {
        const size_t comma = all.find(',', start);
        std::string part = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) names.push_back(std::move(part));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

// FILE is matched as a prefix, so longer type names that begin with it count too, while DIR has to
// match whole. Other type names get no file completion.
bool TakesPath(const CLI::Option* o) {
    const std::string type = o->get_type_name();
    return o->get_type_size() != 0 && (type == "DIR" || type.rfind("FILE", 0) == 0);
}

std::string Join(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

// One case of the completion function per command path: the words that may follow it.
void CompletionCases(const CLI::App& command, const std::string& path, std::string& descend, std::string& cases,
                     std::vector<std::string>& path_options) {
    std::vector<std::string> words;
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        words.push_back(sub->get_name());
        // The pattern is the whole path, such as velmora/template/add, so the same verb under two
        // commands stays apart.
        descend += (descend.empty() ? "" : "|") + path + "/" + sub->get_name();
    }
    bool positional = false;  // a file or folder is a word of the command
    for (const CLI::Option* o : command.get_options([](const CLI::Option*) { return true; })) {
        if (o->get_positional()) {
            const std::string name = o->get_name();
            // For a positional the shown name decides, not the type, so renaming it can switch
            // file completion on or off.
            positional = positional || name == "DIR" || name.rfind("FILE", 0) == 0;
            continue;
        }
        for (const std::string& name : OptionNames(o)) {
            if (name == "-h") continue;  // --help is offered
            words.push_back(name);
            if (TakesPath(o)) path_options.push_back(name);
        }
    }
    cases += "    " + path + ") words=\"" + Join(words) + "\"" + (positional ? "; files=1" : "") + " ;;\n";
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; }))
        CompletionCases(*sub, path + "/" + sub->get_name(), descend, cases, path_options);
}

}  // namespace

std::string CommandLine::BashCompletion() const {
    std::string descend, cases;
    std::vector<std::string> path_options;
    CompletionCases(app_, "velmora", descend, cases, path_options);
    // unique removes neighbours only, and an option such as --workspace is collected once for each
    // command that has it, so the sort has to come first.
    std::sort(path_options.begin(), path_options.end());
    path_options.erase(std::unique(path_options.begin(), path_options.end()), path_options.end());
    std::string options_with_paths;
    for (const std::string& o : path_options) options_with_paths += (options_with_paths.empty() ? "" : "|") + o;
    // The script's loop walks the words before the cursor and extends path when path/word is a
    // known command; a word that matches no pattern leaves path as it is. For "velmora template
    // add --w" path ends as velmora/template/add, whose case sets words. After an option from the
    // path list the function returns early, so file names alone are offered there.
    return "# bash completion for velmora, written by `velmora completion bash` from its command line\n"
           "_velmora() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path=velmora words= files=0 i\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    case \"$path/${COMP_WORDS[i]}\" in\n"
           "      " + descend + ") path=$path/${COMP_WORDS[i]} ;;\n"
           "    esac\n"
           "  done\n"
           "  case \"$prev\" in\n"
           "    " + options_with_paths + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "  esac\n"
           "  case \"$path\" in\n" + cases +
           "  esac\n"
           "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "  if [[ $files == 1 && $cur != -* ]]; then COMPREPLY+=($(compgen -f -- \"$cur\")); fi\n"
           "}\n"
           "complete -F _velmora velmora\n";
}

void CommandLine::AddCompletionCommand() {
    // The action holds shell without reading it, so that the string CLI11 writes to outlives this
    // function. The script is built when the action runs and so covers commands added after this
    // one.
    auto shell = std::make_shared<std::string>();
    CLI::App* completion = AddCommand(app_, "completion", "print the shell completion script (bash)", [this, shell] {
        std::fputs(BashCompletion().c_str(), stdout);
        return kExitOk;
    });
    completion->add_option("SHELL", *shell, "the shell: bash")->required()->check(CLI::IsMember({"bash"}));
}

// `velmora --workspace DIR COMMAND` means the same folder as `velmora COMMAND --workspace DIR`:
// the folder given before the command word becomes the command's own. A command that uses no
// workspace (qr, code128) ignores it.
bool CommandLine::HandOverWorkspace(CLI::App& command, std::FILE* err) {
    const CLI::Option* outer = app_.get_option_no_throw("--workspace");
    CLI::Option* own = command.get_option_no_throw("--workspace");
    if (!outer || outer->count() == 0 || !own) return true;
    const std::string dir = outer->as<std::string>();
    if (own->count() == 0) {
        // The parse has already stored its values by now, so adding the result is not enough:
        // run_callback carries it into the string bound by AddWorkspaceOption.
        own->add_result(dir);
        own->run_callback();
        return true;
    }
    if (own->as<std::string>() == dir) return true;
    std::fprintf(err, "velmora: --workspace names two folders, %s before the command and %s after it; give one\nusage: %s\n",
                 dir.c_str(), own->as<std::string>().c_str(), Synopsis(command).c_str());
    return false;
}

int CommandLine::Run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    try {
        // Both help exceptions derive from ParseError, so their handlers have to stand before it;
        // otherwise a request for help would end as a usage error.
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const CLI::App* chosen = Chosen(app_);
        // app_.help() passes the request on to the parsed subcommand, so it prints that command's
        // help and not the root's.
        std::fputs(chosen == &app_ ? Overview().c_str() : app_.help().c_str(), out);
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(Overview().c_str(), out);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        const CLI::App* chosen = Chosen(app_);
        std::fprintf(err, "velmora: %s\nusage: %s\n", e.what(), Synopsis(*chosen).c_str());
        if (chosen == &app_) std::fprintf(err, "Run 'velmora --help' for every command and option.\n");
        return kExitUsage;
    }
    const CLI::App* chosen = Chosen(app_);
    if (chosen == &app_) return station_();
    // The handover has to come before the action, which reads its folder when it runs. The cast is
    // valid because chosen points into app_, which is not const here.
    if (!HandOverWorkspace(*const_cast<CLI::App*>(chosen), err)) return kExitUsage;
    auto it = actions_.find(chosen);
    return it != actions_.end() ? it->second() : kExitUsage;  // a group without verb is refused by the parse
}

}  // namespace velmora
