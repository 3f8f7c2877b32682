// A decrypted secret lives in locked memory that core dumps leave out, and is wiped when it goes.
#include "app/locked_secret.h"
#include "app/sealed_secret.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sodium.h>

#include <cstdint>
#include <cstring>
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

// True when `needle` lies anywhere in memory a core dump would hold: every readable private
// mapping of this process except those marked "dd" (left out of dumps).
bool InDumpableMemory(std::string_view needle) {
    std::ifstream maps("/proc/self/smaps");
    std::ifstream mem("/proc/self/mem", std::ios::binary);
    std::string line, range, perms;
    struct Area {
        std::uintptr_t from, to;
        bool readable;
    };
    std::vector<Area> areas;
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            head >> perms;
            areas.push_back({from, to, perms.size() >= 4 && perms[0] == 'r' && perms[3] == 'p'});
            continue;
        }
        if (line.rfind("VmFlags:", 0) == 0 && !areas.empty() && line.find(" dd") != std::string::npos)
            areas.back().readable = false;
    }
    std::string chunk;
    for (const Area& a : areas) {
        if (!a.readable || a.to - a.from > (512u << 20)) continue;
        chunk.resize(a.to - a.from);
        mem.clear();
        mem.seekg(static_cast<std::streamoff>(a.from));
        if (!mem.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) continue;  // [vvar] and the like
        if (chunk.find(needle) != std::string::npos) return true;
    }
    return false;
}

// A random 24-character secret made in locked memory one letter at a time, so it was never
// whole in ordinary memory, nor in vector registers that a later call could spill to the stack.
LockedSecret RandomSecret() {
    LockedSecret s = LockedSecret::Zeroed(24);
    for (std::size_t i = 0; i < s.size(); ++i) s.data()[i] = static_cast<char>('a' + randombytes_uniform(26));
    return s;
}

TEST(SealedSecret, OpensToTheTextItSealed) {
    const SealedSecret empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty.Open().empty());
    EXPECT_TRUE(SealedSecret("").empty());
    SealedSecret a = "qm580417";
    const SealedSecret b = a;
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a.Open().view(), "qm580417");
    EXPECT_TRUE(b == "qm580417");
    EXPECT_FALSE(b == "qm580418");
    a = LockedSecret("907382");
    EXPECT_EQ(a.Open().view(), "907382");
    EXPECT_EQ(b.Open().view(), "qm580417");
    const std::string binary("\0\xff\n", 3);
    EXPECT_EQ(SealedSecret(binary).Open().view(), binary);
}

// Between requests a sealed secret is nowhere in clear in memory a core dump would hold; the
// same scan finds it at once in an ordinary text.
TEST(SealedSecret, ItsTextIsNowhereInDumpableMemory) {
    if (sodium_init() < 0) GTEST_FAIL() << "libsodium cannot start";
    // The first scan binds the functions it calls, which saves every register on the stack.
    (void)InDumpableMemory(RandomSecret().view());
    LockedSecret plain = RandomSecret();
    const SealedSecret sealed(plain);
    {
        const LockedSecret opened = sealed.Open();
        ASSERT_EQ(opened.view(), plain.view());
    }
    EXPECT_FALSE(InDumpableMemory(plain.view()));
    std::string ordinary(plain.view());
    EXPECT_TRUE(InDumpableMemory(plain.view()));  // the scan sees the heap
    sodium_memzero(ordinary.data(), ordinary.size());
}

}  // namespace
}  // namespace velmora
