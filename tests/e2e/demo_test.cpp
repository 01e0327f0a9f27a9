#include <gtest/gtest.h>

#include "host/demo_run.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop::host {
namespace {

// The demo in a network namespace of its own: discovery on 8443, the data link on
// 12345 and the announcement ports are this test's alone.
DemoReport RunIsolated(bool camera) {
    DemoReport report;
    const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
        DemoOptions options;
        options.shortRun = true;
        options.camera = camera;
        options.minStreamRate = 0.0;  // rates are the benchmark's business, not a test's
        report = RunDemo(options);
    });
    EXPECT_EQ(failure, "");
    return report;
}

void ExpectEveryStepDone(const DemoReport& report) {
    for (const auto& step : report.steps) {
        EXPECT_TRUE(step.done) << step.name << ": " << step.detail;
    }
    EXPECT_TRUE(report.ok) << report.Text();
}

TEST(Demo, ScriptedOperatorWalksTheWholeRoadOnLoopback) {
    const DemoReport report = RunIsolated(false);
    ExpectEveryStepDone(report);
    EXPECT_EQ(report.robotKey, "robot-sim/127.0.0.2");
    EXPECT_NE(report.pingText.find("ms"), std::string::npos) << report.pingText;
    EXPECT_GT(report.fullBodyRate, 0.0);
    EXPECT_GT(report.controllerRate, 0.0);
    EXPECT_EQ(report.poseEntries, 25u);
    EXPECT_EQ(report.modeBefore, "follow");
    EXPECT_EQ(report.modeAfter, "incremental");
    EXPECT_EQ(report.modeCaption, "切换关节控制");
    ASSERT_EQ(report.diagnosisValues.size(), 4u);
    EXPECT_EQ(report.diagnosisValues[0].rfind("偏置校准: 0.01", 0), 0u)
        << report.diagnosisValues[0];
    EXPECT_EQ(report.diagnosisValues[2].rfind("带宽(-3dB): 12.", 0), 0u)
        << report.diagnosisValues[2];
    EXPECT_EQ(report.itemRecords,
              (std::vector<std::string>{"empty hands", "tool case", "water bottle"}));
    EXPECT_NE(report.itemSet.find("mass 1.75 kg"), std::string::npos) << report.itemSet;
    EXPECT_EQ(report.videoFrames, 0u);
}

TEST(WebRTCCamerView, DemoShowsTheRobotCameraOnTheQuad) {
    const DemoReport report = RunIsolated(true);
    ExpectEveryStepDone(report);
    EXPECT_EQ(report.videoSize, "320x240");
    EXPECT_GE(report.videoFrames, 5u);
}

}  // namespace
}  // namespace teleop::host
