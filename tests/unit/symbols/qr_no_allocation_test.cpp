// The encoder works in its own fixed arrays: encoding any text allocates nothing.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "corpus.h"
#include "label/symbols/qr_encoder.h"
#include "support/counting_allocator.h"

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
        const long before = testsupport::AllocationCount();
        made += encoder->Encode(text) ? 1 : 0;
        EXPECT_EQ(testsupport::AllocationCount() - before, 0) << text.size() << " bytes";
    }
    EXPECT_EQ(made, static_cast<int>(texts.size()) - 2);  // the oversized and the empty text fail
    // The counter does see allocations, so a zero above means something.
    const long before = testsupport::AllocationCount();
    auto probe = std::make_unique<std::string>(100, 'p');
    EXPECT_GT(testsupport::AllocationCount(), before);
}

}  // namespace
}  // namespace velmora
