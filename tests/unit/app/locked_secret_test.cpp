// A decrypted secret lives in locked memory that core dumps leave out, and is wiped when it goes.
#include "app/locked_secret.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora {
namespace {

// The VmFlags of the mapping that holds `address` ("" when none does).
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

TEST(LockedSecret, HoldsTheTextInLockedPagesThatCoreDumpsLeaveOut) {
    rlimit memlock{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
    if (memlock.rlim_cur != RLIM_INFINITY && memlock.rlim_cur < 64 * 1024)
        GTEST_SKIP() << "this process may lock only " << memlock.rlim_cur << " bytes";
    const LockedSecret secret("qm580417");
    EXPECT_EQ(secret.view(), "qm580417");
    EXPECT_STREQ(secret.c_str(), "qm580417");
    EXPECT_TRUE(secret.Locked());
    const std::string flags = MappingFlags(secret.c_str());
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;  // locked: never swapped out
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;  // not in a core dump
}

TEST(LockedSecret, TakingATextWipesItsBuffer) {
    std::string plain = "a dealer password long enough to live on the heap";
    const std::size_t length = plain.size();
    const char* buffer = plain.data();
    const LockedSecret secret = LockedSecret::Take(plain);
    EXPECT_EQ(secret.view(), "a dealer password long enough to live on the heap");
    EXPECT_TRUE(plain.empty());
    ASSERT_EQ(plain.data(), buffer);  // the same allocation, still alive
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

TEST(LockedSecret, CopiesAreIndependentAndMovesLeaveTheSourceEmpty) {
    LockedSecret a("907382");
    LockedSecret b = a;
    EXPECT_NE(a.c_str(), b.c_str());
    a.Wipe();
    EXPECT_TRUE(a.empty());
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_EQ(b, "907382");
    LockedSecret c = std::move(b);
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): moved-from is defined empty
    EXPECT_EQ(c, "907382");
    c = LockedSecret("");
    EXPECT_TRUE(c.empty());
    EXPECT_FALSE(c.Locked());
}

}  // namespace
}  // namespace velmora
