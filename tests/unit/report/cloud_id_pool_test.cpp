// The cloud-ID pool figures: replaced only by a successful answer, listeners told of changes.
#include "server/cloud_id_pool.h"

#include <gtest/gtest.h>

#include "report_fakes.h"

namespace velmora::testing {
namespace {

// A successful answer with the pool figures; the tests expect the remaining count to be total
// minus used.
std::string Pool(int total, int used) {
    return R"({"success":true,"data":{"total":)" + std::to_string(total) + R"(,"used":)" +
           std::to_string(used) + "}}";
}

// The runner is built from the clock, so the clock must be declared first. Answers arrive as
// posted events; Settle repeats until a round delivers nothing, which also catches events posted
// by other events.
struct PoolFixture : ::testing::Test {
    VirtualScheduler clock;
    std::unique_ptr<BackgroundRunner> runner = MakeInlineRunner(clock);
    ScriptedFactory server;
    DealerState dealer{"d", "p", "o", "token-1", false, 0};
    std::vector<CloudIdFigures> heard;
    void Settle() {
        while (clock.runPosted() > 0) {
        }
    }
};

TEST_F(PoolFixture, FailedRefreshKeepsTheOldFigures) {
    CloudIdPool pool(server, *runner);
    pool.SetListener([this](const CloudIdFigures& f) { heard.push_back(f); });
    server.applies = {ScriptedFactory::Json(Pool(100, 7)), ScriptedFactory::Down(),
                      ScriptedFactory::Json(R"({"success":false,"code":100000004,"message":"x"})"),
                      ScriptedFactory::Json("not json"), ScriptedFactory::Json(Pool(100, 7)),
                      ScriptedFactory::Json(Pool(100, 8))};
    // The first answer sets the figures, three failures and one repeat must leave them alone, and
    // only the sixth changes them, to 100 - 8 = 92 remaining.
    for (int i = 0; i < 6; ++i) {
        pool.Refresh(dealer);
        Settle();
        if (i < 5) {
            ASSERT_TRUE(pool.figures().has_value());
            EXPECT_EQ(*pool.figures(), (CloudIdFigures{93, 7, 100}));
        }
    }
    EXPECT_EQ(*pool.figures(), (CloudIdFigures{92, 8, 100}));
    // Told once per change, not once per refresh.
    EXPECT_EQ(heard, (std::vector<CloudIdFigures>{{93, 7, 100}, {92, 8, 100}}));
    // A refresh is an application with empty uid and serial number: it asks for the figures
    // without naming a device.
    for (auto& c : server.calls) {
        EXPECT_EQ(c.kind, "apply");
        EXPECT_EQ(c.uid, "");
        EXPECT_EQ(c.sn, "");
        EXPECT_EQ(c.token, "token-1");
    }
}

TEST_F(PoolFixture, NothingShownBeforeTheFirstAnswer) {
    CloudIdPool pool(server, *runner);
    server.applies = {ScriptedFactory::Down()};
    pool.Refresh(dealer);
    Settle();
    EXPECT_FALSE(pool.figures().has_value());
}

TEST_F(PoolFixture, OnlyTheLatestRefreshCounts) {
    CloudIdPool pool(server, *runner);
    pool.SetListener([this](const CloudIdFigures& f) { heard.push_back(f); });
    server.applies = {ScriptedFactory::Json(Pool(10, 1)), ScriptedFactory::Json(Pool(10, 2))};
    pool.Refresh(dealer);
    pool.Refresh(dealer);  // both answers are queued; the first is out of date when it arrives
    Settle();
    // Had the first answer counted too, {9, 1, 10} would be heard before this.
    EXPECT_EQ(heard, (std::vector<CloudIdFigures>{{8, 2, 10}}));
}

TEST_F(PoolFixture, AnswerAfterThePoolIsGoneIsDropped) {
    auto pool = std::make_unique<CloudIdPool>(server, *runner);
    pool->SetListener([this](const CloudIdFigures& f) { heard.push_back(f); });
    server.applies = {ScriptedFactory::Json(Pool(10, 1))};
    pool->Refresh(dealer);
    // The server was asked and its answer is on its way back to the station thread.
    ASSERT_EQ(server.Count("apply"), 1);
    ASSERT_TRUE(heard.empty());
    pool.reset();
    Settle();
    // The answer found no pool: nobody heard figures (and under ASan a use of the freed pool
    // would fail here too).
    EXPECT_TRUE(heard.empty());

    // The same answer reaches a pool that is still there.
    CloudIdPool kept(server, *runner);
    kept.SetListener([this](const CloudIdFigures& f) { heard.push_back(f); });
    server.applies = {ScriptedFactory::Json(Pool(10, 1))};
    kept.Refresh(dealer);
    Settle();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(PoolFixture, FiguresFromOutsideStayWithinInt) {
    CloudIdPool pool(server, *runner);
    // Total minus used would be 2147483652, beyond int; the remaining count must stop at the
    // largest int instead of wrapping.
    server.applies = {ScriptedFactory::Json(R"({"success":true,"data":{"total":2147483647,"used":-5}})")};
    pool.Refresh(dealer);
    Settle();
    ASSERT_TRUE(pool.figures().has_value());
    EXPECT_EQ(pool.figures()->remaining, 2147483647);
}

}  // namespace
}  // namespace velmora::testing
