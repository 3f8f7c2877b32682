// The encoder works in its own fixed arrays: encoding any text allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "corpus.h"
#include "label/symbols/qr_encoder.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions for this test program.
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velmora {
namespace {

TEST(QrNoAllocationTest, EncodeAllocatesNothing) {
    std::mt19937 rng(7);
    std::vector<std::string> texts = {"EF0123456789ABCD", "http://app.velmora.cn/d?bing=EF0123456789ABCD",
                                      std::string(2953, 'z'), std::string(7089, '7'), std::string(8000, 'x'), ""};
    for (int i = 0; i < 30; ++i) texts.push_back(testing::MixedText(1 + static_cast<int>(rng() % 30), rng));
    auto encoder = std::make_unique<QrEncoder>();
    int made = 0;
    for (const std::string& text : texts) {
        const long before = g_allocations.load();
        made += encoder->Encode(text) ? 1 : 0;
        EXPECT_EQ(g_allocations.load() - before, 0) << text.size() << " bytes";
    }
    EXPECT_EQ(made, static_cast<int>(texts.size()) - 2);  // the oversized and the empty text fail
    // The counter does see allocations, so a zero above means something.
    const long before = g_allocations.load();
    auto probe = std::make_unique<std::string>(100, 'p');
    EXPECT_GT(g_allocations.load(), before);
}

}  // namespace
}  // namespace velmora
