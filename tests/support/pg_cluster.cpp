/*
 * Drives a throwaway database server through its command-line tools and reads values from it over
 * libpq. The constructor prepares the folder, password and data directory, appends the settings
 * and ends in Start; an earlier step that fails sets error_ and returns. RunTool chooses the user
 * and Spawn runs the tool, with output gathering in one log that error messages quote. Stop
 * followed by Start reuses the same data, because only the destructor deletes the folder.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
constexpr const char* kServerUser = "nobody";

bool AsRoot() { return ::geteuid() == 0; }

// Needs sodium_init first. The 18 bytes become 36 hex digits, high half first (0xaf gives "af"),
// so the password file needs no escaping.
std::string RandomPassword() {
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Runs argv (no shell) and waits; the exit code, or -1.
int Spawn(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        FILE* out = std::freopen(log.c_str(), "a", stdout);
        if (out) ::dup2(::fileno(stdout), STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child killed by a signal gives -1 and a program that cannot be executed gives 127, so
    // RunTool sees both as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As root, new files belong to root, and the tools running as kServerUser could not use them
// without this.
void GiveToServerUser(const std::string& path) {
    if (!AsRoot()) return;
    const passwd* pw = ::getpwnam(kServerUser);
    if (pw && ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) std::perror("chown");
}

}  // namespace

std::string PgCluster::MissingReason() {
    for (const char* tool : {"initdb", "pg_ctl", "postgres"})
        if (::access((std::string(kBin) + tool).c_str(), X_OK) != 0)
            return std::string("PostgreSQL's server programs are not installed (") + kBin + tool +
                   "; scripts/install-deps installs postgresql-15)";
    if (AsRoot() && !::getpwnam(kServerUser)) return "no user 'nobody' to run PostgreSQL as (it refuses root)";
    return {};
}

PgCluster::PgCluster() : PgCluster(Options{}) {}

PgCluster::PgCluster(Options options) {
    if (sodium_init() < 0) {
        error_ = "libsodium did not start";
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "velmora-pg.XXXXXX").string();
    // mkdtemp replaces the X's in place. dir_ is set only after it succeeds, so the destructor has
    // nothing to delete on failure.
    if (!::mkdtemp(tmpl.data())) {
        error_ = "no temporary folder";
        return;
    }
    dir_ = tmpl;
    GiveToServerUser(dir_);
    password_ = RandomPassword();
    const std::string pwfile = dir_ + "/pw";
    std::ofstream(pwfile) << password_.view() << "\n";
    GiveToServerUser(pwfile);
    if (!RunTool({std::string(kBin) + "initdb", "-D", dir_ + "/data", "-U", "velmora", "--auth=scram-sha-256",
                  "--pwfile=" + pwfile, "-E", "UTF8", "--no-locale", "--no-sync"})) {
        error_ = "initdb failed: " + Log();
        return;
    }
    fs::remove(pwfile);
    // Appending is enough: for a repeated setting PostgreSQL takes the last one in the file.
    std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << dir_ << "'\n"
         << "fsync = " << (options.durable ? "on" : "off") << "\n"
         << "max_connections = 60\n";
    // Flushes the settings to disk before the server reads them.
    conf.close();
    Start();
}

PgCluster::~PgCluster() {
    // An immediate stop skips the final checkpoint, as the data is deleted next; -w waits for the
    // shutdown first.
    if (running_) RunTool({std::string(kBin) + "pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool PgCluster::RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    // The "--" keeps runuser from taking the tool's own options.
    if (AsRoot()) argv = {"runuser", "-u", kServerUser, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = dir_ + "/log";
    // Spawn opens the log before runuser switches user, but pg_ctl opens it afterwards, so the
    // server user must own it.
    if (!fs::exists(log)) {
        std::ofstream{log};
        GiveToServerUser(log);
    }
    return Spawn(argv, log) == 0;
}

std::string PgCluster::Log() const {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool PgCluster::Start() {
    if (!RunTool({std::string(kBin) + "pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "60", "start"})) {
        error_ = "the server did not start: " + Log();
        return false;
    }
    running_ = true;
    error_.clear();
    return true;
}

bool PgCluster::Stop() {
    if (!RunTool({std::string(kBin) + "pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"})) return false;
    // Cleared only on success, so after a failed stop the destructor tries again.
    running_ = false;
    return true;
}

std::string PgCluster::Url(const std::string& database) const {
    return "postgresql://velmora@/" + database + "?host=" + dir_;
}

std::string PgCluster::Query(const std::string& sql, const std::string& database) const {
    const std::string url = Url(database);
    const char* keys[] = {"dbname", "password", nullptr};
    const char* values[] = {url.c_str(), password_.c_str(), nullptr};
    // The final 1 lets libpq expand the URL given as dbname, while the password travels
    // separately.
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 1), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) return std::string("<error: ") + PQerrorMessage(conn.get()) + ">";
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType s = PQresultStatus(r.get());
    if (s == PGRES_COMMAND_OK) return "";
    if (s != PGRES_TUPLES_OK) return std::string("<error: ") + PQresultErrorMessage(r.get()) + ">";
    if (PQntuples(r.get()) == 0) return "<no rows>";
    // Only the first column of the first row is returned.
    return PQgetisnull(r.get(), 0, 0) ? "<null>" : PQgetvalue(r.get(), 0, 0);
}

}  // namespace velmora::testing
