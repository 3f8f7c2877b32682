// The phase table and the timer table: the walk reads as the run goes, ids stay stable, and
// every timer of the run has one row.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run/phase_table.h"

namespace velmora {
namespace {

TEST(PhaseTable, TheWalkGoesFromLoginToTheEndLineSkippingBesidePhases) {
    std::vector<std::string> walk;
    for (std::optional<Phase> p = Phase::Login; p; p = NextPhase(*p)) walk.emplace_back(PhaseId(*p));
    const std::vector<std::string> expected = {"login",         "cloud_id",      "factory_settings",
                                               "status_checks", "custom_config", "settings_done",
                                               "items",         "report",        "label",
                                               "firmware",      "end"};
    EXPECT_EQ(walk, expected);
}

TEST(PhaseTable, IdsAreUniqueLowerCaseAscii) {
    std::set<std::string> seen;
    for (const PhaseRow& row : kPhaseTable) {
        const std::string id = row.id;
        EXPECT_TRUE(seen.insert(id).second) << id;
        for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << id;
        EXPECT_NE(std::string(row.startedBy), "") << id;
        EXPECT_NE(std::string(row.endedBy), "") << id;
    }
}

TEST(TimerTable, EachRunTimerHasOneRowAndDiscoveryHasNone) {
    std::set<int> seen;
    for (const TimerRow& row : kRunTimers) EXPECT_TRUE(seen.insert(TimerId(row.timer)).second) << TimerId(row.timer);
    for (Timer t : {Timer::DiscoveryStart, Timer::SendSearch, Timer::Collect, Timer::AddressChangeSend,
                    Timer::EarlyCollect})
        EXPECT_EQ(RunTimerRow(TimerId(t)), nullptr) << TimerId(t);
    ASSERT_NE(RunTimerRow(10021), nullptr);
    // The pending item still ends once after a stop, so a lamp it switched on goes off.
    EXPECT_FALSE(RunTimerRow(10021)->killedAtRelease);
    EXPECT_TRUE(RunTimerRow(10023)->killedAtRelease);
    EXPECT_EQ(RunTimerRow(10099), nullptr);
}

// Each answer-limit timer carries its own limit, and only those timers carry one.
TEST(TimerTable, AnswerTimersCarryTheirLimits) {
    AnswerLimits limits;
    limits.ptzDirectionMs = 1001;
    limits.ptzStepMs = 1002;
    limits.alarmListMs = 1003;
    limits.irCutMs = 1004;
    limits.networkMs = 1005;
    limits.sdCardMs = 1006;
    const std::pair<Timer, int> cases[] = {
        {Timer::PtzDirectionAnswer, 1001}, {Timer::PtzStepAnswer, 1002}, {Timer::AlarmListAnswer, 1003},
        {Timer::IrCutAnswer, 1004},        {Timer::NetworkAnswer, 1005}, {Timer::SdCardAnswer, 1006},
    };
    int with_limit = 0;
    for (const TimerRow& row : kRunTimers) with_limit += row.answerLimit != nullptr;
    EXPECT_EQ(with_limit, static_cast<int>(std::size(cases)));
    for (const auto& [timer, ms] : cases) EXPECT_EQ(AnswerLimitMs(limits, timer), ms) << TimerId(timer);
    EXPECT_EQ(AnswerLimitMs(limits, Timer::NetStatus), 0);  // the retry period is not an answer limit
    EXPECT_EQ(AnswerLimitMs(limits, Timer::Collect), 0);
}

}  // namespace
}  // namespace velmora
