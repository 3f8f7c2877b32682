/*
 * Lets an operator inspect, upgrade and set up the station's connection to the shared line store.
 * AddLineStoreCommands declares three commands, whose callbacks run ShowStatus, Migrate and Login
 * on one shared LineArgs. Each opens the workspace first through OpenApp. ShowStatus reads the
 * local results store and does not contact the server, while Migrate and Login check the given
 * address with CheckedUrl and then connect. Login's stored address and password are what the other
 * two read from the deploy settings, though Migrate takes its address from the command line.
 */
#include "cli/line_store_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/deploy_settings.h"
#include "app/file_util.h"
#include "app/ini_settings.h"
#include "app/protect.h"
#include "app/velmora_app.h"
#include "cli/command_line.h"
#include "cli/startup_plan.h"
#include "results/line/line_address.h"
#include "results/line/line_store.h"
#include "results/results_export.h"
#include "results/results_store.h"

namespace velmora {
namespace {

struct LineArgs {
    std::string workspace;
    // Stays empty for status, which has no URL option.
    std::string url;
};

// The workspace with its deploy settings read (and its notices said).
bool OpenApp(const std::string& workspace, CVelmoraApp& app) {
    std::string error;
    if (!app.Init(MakeStartupPlan(workspace), &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return false;
    }
    for (const std::string& notice : app.startupNotices) std::fprintf(stderr, "velmora: %s\n", notice.c_str());
    return true;
}

// The address as given, checked; a password in it is said and dropped.
std::optional<std::string> CheckedUrl(const std::string& text) {
    // The two outcomes are independent: an address with a password in it but no other error is
    // still accepted, after the notice. An empty result makes the callers return a usage error.
    const LineAddress address = CheckLineAddress(text);
    if (address.hadPassword) std::fprintf(stderr, "velmora: %s\n", PasswordRemovedNotice("the address").c_str());
    if (!address.error.empty()) {
        std::fprintf(stderr, "velmora: %s\n", address.error.c_str());
        return std::nullopt;
    }
    return address.url;
}

// Zero or less stands for an event that has not happened, so it is shown as a dash and not as a
// date in 1970.
std::string TimeOrDash(int64_t millis) { return millis > 0 ? FormatLocalTime(millis) : "-"; }

int ShowStatus(const LineArgs& a) {
    CVelmoraApp app;
    if (!OpenApp(a.workspace, app)) return kExitWorkspace;
    // The configured address is passed through CheckLineAddress and only its url is shown, so a
    // password written into deploy.ini is not printed.
    const std::string server = app.deploy.ResultsServer.empty() ? std::string("none (deploy.ini ResultsServer is empty)")
                                                                 : CheckLineAddress(app.deploy.ResultsServer).url;
    std::printf("line store      %s\n", server.c_str());
    const std::string path = ResultsStorePath(app.ws);
    // A station without a results store has nothing waiting, so this counts as success and the
    // store is not opened.
    if (!FileExists(path)) {
        std::printf("waiting         0 runs (no results store at %s yet)\n", path.c_str());
        return kExitOk;
    }
    // Read and write beside a running station: nothing of its runs is recovered or moved.
    ResultsStore store(path, {.busyTimeoutMs = 5000, .checkIntegrity = false, .readOnly = false, .recover = false});
    // Empty both when the store is unusable and when the query fails. The message below tells the
    // two apart: Opened() for the first, LastError() for the second.
    const std::optional<int64_t> queued = store.Usable() ? store.ShipQueueLength() : std::nullopt;
    if (!queued) {
        std::fprintf(stderr, "velmora: %s\n", (store.Usable() ? store.LastError() : store.Opened()).c_str());
        return kExitFailed;
    }
    std::printf("waiting         %lld run(s)\n", static_cast<long long>(*queued));
    const ShipStatus status = store.LoadShipStatus().value_or(ShipStatus{});
    std::printf("last shipped    %s\n", TimeOrDash(status.lastShippedMillis).c_str());
    if (status.lastError.empty())
        std::printf("last error      -\n");
    else
        std::printf("last error      %s: %s\n", TimeOrDash(status.lastErrorMillis).c_str(), status.lastError.c_str());
    // A recorded sending error makes the command fail even though the status was read, so a script
    // can watch the exit code alone.
    return status.lastError.empty() ? kExitOk : kExitFailed;
}

int Migrate(const LineArgs& a) {
    CVelmoraApp app;
    if (!OpenApp(a.workspace, app)) return kExitWorkspace;
    const std::optional<std::string> url = CheckedUrl(a.url);
    if (!url) return kExitUsage;
    std::string error;
    // The password comes from the deploy settings, not from the address, where CheckedUrl drops
    // it.
    const std::unique_ptr<LineStore> server = LineStore::Connect(*url, app.deploy.ResultsServerPassword.Open(), &error);
    if (!server) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitFailed;
    }
    // Read before migrating so the result can name the old version: a store at 2 with a program at
    // 3 prints "3 (was 2)". If it cannot be read, the || below stops before Migrate is tried.
    const std::optional<int> before = server->SchemaVersion(&error);
    if (!before || !server->Migrate(&error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitFailed;
    }
    if (*before == LineSchemaVersion())
        std::printf("the line store %s is at schema version %d already\n", url->c_str(), *before);
    else
        std::printf("the line store %s is at schema version %d (was %d)\n", url->c_str(), LineSchemaVersion(), *before);
    return kExitOk;
}

// The password typed at the terminal without echo, or the first line of standard input.
LockedSecret ReadPassword(const std::string& url) {
    // Decides everything below: piped input gets no prompt and no terminal changes.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, which keeps it out of redirected output.
        std::fprintf(stderr, "password of %s: ", url.c_str());
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        // Only ECHO is cleared in a copy; the untouched original is put back after the read.
        // TCSAFLUSH also discards anything typed before the prompt.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string typed;
    std::getline(std::cin, typed);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's own Enter was not echoed, so the line is ended here.
        std::fprintf(stderr, "\n");
    }
    // getline removes the \n but not the \r of a CRLF line: "abc\r\n" arrives as "abc\r" and
    // becomes "abc". At end of input the text is empty, which Login reports as no password.
    if (!typed.empty() && typed.back() == '\r') typed.pop_back();
    return LockedSecret::Take(typed);
}

int Login(const LineArgs& a) {
    CVelmoraApp app;
    if (!OpenApp(a.workspace, app)) return kExitWorkspace;
    const std::optional<std::string> url = CheckedUrl(a.url);
    if (!url) return kExitUsage;
    const LockedSecret password = ReadPassword(*url);
    if (password.empty()) {
        std::fprintf(stderr, "velmora: no password given: nothing was stored\n");
        return kExitUsage;
    }
    std::string error;
    // Separates a server that turned the login down from one that could not be reached. The first
    // stores nothing; the second still stores the password, so a station can be set up while the
    // server is away.
    bool refused = false;
    // Only the success of the connection matters; the connection itself is a temporary, closed at
    // the end of this statement.
    const bool reached = LineStore::Connect(*url, password, &error, &refused) != nullptr;
    if (refused) {
        std::fprintf(stderr, "velmora: %s; nothing was stored\n", error.c_str());
        return kExitFailed;
    }
    CIniSettings deploy(DeploySettings::Path(app.ws));
    std::string why;
    // Address and password go in one batch, so a single result covers both.
    const int rc = deploy.WriteBatch({{"Deploy", "ResultsServer", *url, false},
                                      {"Deploy", "ResultsServerPassword", std::string(password.view()), true}},
                                     &why);
    if (rc != 0) {
        // The c_str() pointers belong to temporary strings that live until the end of this whole
        // call. Moving one into a local pointer first would leave it dangling.
        std::fprintf(stderr, "velmora: the password could not be stored in %s%s\n", deploy.path().c_str(),
                     why.empty() ? (rc == EACCES ? ": no protection key can be made (" + ProtectKeyPath() + ")" : "").c_str()
                                 : (": " + why).c_str());
        return kExitFailed;
    }
    std::printf("the line store %s and its password are stored in %s (the password protected)\n", url->c_str(),
                deploy.path().c_str());
    // Comes after the store on purpose: the settings are kept, but the exit code says the password
    // is unverified.
    if (!reached) {
        std::fprintf(stderr, "velmora: the password could not be checked: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

void AddLineStoreCommands(CommandLine& line, CLI::App& results) {
    // One object serves all three commands, and each callback holds a share of it, so it outlives
    // this method while the options write into it.
    auto a = std::make_shared<LineArgs>();
    CLI::App* status = line.AddCommand(results, "status",
                                       "the runs waiting for the line store and the last error of their sending",
                                       [a] { return ShowStatus(*a); });
    CommandLine::AddWorkspaceOption(status, &a->workspace);

    CLI::App* migrate = line.AddCommand(results, "migrate", "bring the line store's schema up to this program's version",
                                        [a] { return Migrate(*a); });
    migrate->add_option("URL", a->url, "the line store, postgresql://USER@HOST[:PORT]/DATABASE")->required();
    CommandLine::AddWorkspaceOption(migrate, &a->workspace);

    CLI::App* login = line.AddCommand(results, "login",
                                      "store the line store and its password (typed, or the first line of standard "
                                      "input) for this station",
                                      [a] { return Login(*a); });
    login->add_option("URL", a->url, "the line store, postgresql://USER@HOST[:PORT]/DATABASE")->required();
    CommandLine::AddWorkspaceOption(login, &a->workspace);
}

}  // namespace velmora
