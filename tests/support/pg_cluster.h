#pragma once
// PgCluster: a private PostgreSQL server for one test or benchmark, made with Debian's
// postgresql-15 programs (initdb, pg_ctl) in a temporary folder. It listens only on a unix
// socket in that folder (no TCP at all), its superuser "velmora" has a random password made
// for this run (scram-sha-256), and it is stopped and removed at the end. PostgreSQL refuses
// to run as root: as root the server runs as the unprivileged user "nobody".
#include <string>
#include <vector>

#include "app/locked_secret.h"

namespace velmora::testing {

class PgCluster {
public:
    struct Options {
        bool durable = false;  // fsync on (benchmarks); tests run without it
    };
    // Empty when the server programs are there; otherwise why a test must skip.
    static std::string MissingReason();

    PgCluster();
    explicit PgCluster(Options options);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Empty when the server runs; otherwise what went wrong (with its log).
    const std::string& error() const { return error_; }
    bool Start();
    bool Stop();

    // postgresql://velmora@/DATABASE?host=FOLDER (no password in it)
    std::string Url(const std::string& database = "postgres") const;
    const LockedSecret& password() const { return password_; }
    // The first value of `sql` run as the superuser, or "<error: ...>".
    std::string Query(const std::string& sql, const std::string& database = "postgres") const;

private:
    bool RunTool(const std::vector<std::string>& args);
    std::string Log() const;

    std::string dir_;
    LockedSecret password_;
    std::string error_;
    bool running_ = false;
};

}  // namespace velmora::testing
