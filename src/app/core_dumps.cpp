/*
 * Switches this process's core dumps off and on through the dumpable flag and the soft core size
 * limit.
 */
#include "app/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace velmora {

void ForbidCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
}

void AllowCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    }
}

bool CoreDumpsPossible() {
    rlimit core{};
    // A dumpable state other than 1, a failed getrlimit or a soft limit of 0 each gives false.
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 && ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur > 0;
}

}  // namespace velmora
