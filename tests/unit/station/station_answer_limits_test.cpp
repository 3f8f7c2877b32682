// The answer limits of Data/deploy.ini reach the run the station builds: a provisioned value is
// the one the sequencer's steps wait with, an unusable one its factory value.
#include <gtest/gtest.h>

#include "../app/temp_dir.h"
#include "app/background.h"
#include "app/velmora_app.h"
#include "app/virtual_scheduler.h"
#include "run/phase_table.h"
#include "run/sequencer.h"
#include "server/dealer_state.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"
#include "support/recording_host.h"

namespace velmora {
namespace {

TEST(StationAnswerLimits, DeployIniValuesReachTheRun) {
    testing::TempDir dir;
    dir.Put("ws/Data/deploy.ini",
            "[Deploy]\r\nAnswerLimitMsNetwork=4500\r\nAnswerLimitMsPtzStep=7000\r\nAnswerLimitMsSdCard=soon\r\n");
    CVelmoraApp app;
    StartupPlan plan;
    plan.workspace_root = dir / "ws";
    plan.locale = "zh_CN.UTF-8";
    plan.language_choice_path = dir / "language-choice";
    std::string error;
    ASSERT_TRUE(app.Init(plan, &error)) << error;

    VirtualScheduler clock;
    DealerState dealer;
    testing::RecordingView view;
    testing::FakeCameraSdk sdk;
    testing::ScriptedNet net;
    StationParts parts;
    parts.sdk = &sdk;
    parts.net = &net;
    parts.background = [](Scheduler& s) { return MakeInlineRunner(s); };
    Station station(app, clock, dealer, view, {}, {}, std::move(parts));

    AnswerLimits want;
    want.networkMs = 4500;
    want.ptzStepMs = 7000;  // the others, "soon" included, keep their factory values
    EXPECT_EQ(station.sequencer().Limits(), want);
    EXPECT_EQ(AnswerLimitMs(station.sequencer().Limits(), Timer::NetworkAnswer), 4500);
    EXPECT_EQ(AnswerLimitMs(station.sequencer().Limits(), Timer::SdCardAnswer), 3000);
}

}  // namespace
}  // namespace velmora
