#pragma once
// Runs a command line of the test's own making through the shell and collects what it prints.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace velmora::testing {

struct CommandResult {
    int exit_code = -1;
    std::string out;  // standard output and standard error together
};

inline CommandResult RunCommand(const std::string& cmd) {
    CommandResult r;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = ::pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace velmora::testing
