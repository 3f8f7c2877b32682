// The station's own process: no core dump while secrets are in memory, unless allowed.
#include "app/core_dumps.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace velmora {
namespace {

TEST(CoreDumps, ForbidClearsTheDumpableFlagAndTheCoreSizeAndAllowRestoresThem) {
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    if (core.rlim_max == 0) GTEST_SKIP() << "core dumps are forbidden to this test (hard core size 0)";

    ForbidCoreDumps();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_GT(core.rlim_max, 0u);  // kept, so that a debugging deployment can allow them again
    EXPECT_FALSE(CoreDumpsPossible());

    AllowCoreDumps();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, core.rlim_max);
    EXPECT_TRUE(CoreDumpsPossible());
}

}  // namespace
}  // namespace velmora
