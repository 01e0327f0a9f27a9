#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "host/demo_run.hpp"
#include "tests/engine/net/private_network.hpp"
#include "tests/engine/render/png_test_support.hpp"

namespace teleop::host {
namespace {

// The demo in a network namespace of its own: discovery on 8443, the data link on
// 12345 and the announcement ports are this test's alone.
DemoReport RunIsolated(bool camera, const std::filesystem::path& snapshotFolder = {},
                       PngWriter writePng = engine::WritePngFile) {
    DemoReport report;
    const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
        DemoOptions options;
        options.shortRun = true;
        options.camera = camera;
        options.minStreamRate = 0.0;  // rates are the benchmark's business, not a test's
        options.snapshotFolder = snapshotFolder;
        options.writePng = std::move(writePng);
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

// The snapshot lies beside the log, under a home folder that may not be UTF-8.
TEST(Demo, TheReportShowsTheSnapshotPathEscaped) {
    DemoReport report;
    report.snapshot = "/home/j\xfcrgen\x1b[31m/teleop-snapshot.png";
    const std::string text = report.Text();
    EXPECT_NE(text.find("  last frame        /home/j\\xfcrgen\\x1b[31m/teleop-snapshot.png\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// The demo saves the last frame it showed: the robot's test pattern of colour bars.
TEST(WebRTCCamerView, DemoShowsTheRobotCameraOnTheQuadAndSavesItsLastFrame) {
    const engine::testing::TempFolder temp("demo-snapshot");
    const std::filesystem::path& folder = temp.path;
    const DemoReport report = RunIsolated(true, folder);
    ExpectEveryStepDone(report);
    EXPECT_EQ(report.videoSize, "320x240");
    EXPECT_GE(report.videoFrames, 5u);
    EXPECT_EQ(report.videoLine.rfind("320x240, ", 0), 0u) << report.videoLine;
    EXPECT_NE(report.videoLine.find(" frames/s over 5 s, "), std::string::npos) << report.videoLine;
    EXPECT_NE(report.Text().find("  last frame        " + report.snapshot + "\n"),
              std::string::npos)
        << report.Text();

    ASSERT_EQ(std::filesystem::path(report.snapshot).parent_path(), folder);
    const engine::testing::PngPixels png = engine::testing::ReadPng(report.snapshot);
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 240);
    // Seven bars, left to right (after a lossy codec: near, not exact).
    const int bars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int i = 0; i < 7; ++i) {
        const std::uint8_t* pixel = png.At((2 * i + 1) * 320 / 14, 120);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixel[c], bars[i][c], 48) << "bar " << i << " channel " << c;
        }
        EXPECT_EQ(pixel[3], 255) << "bar " << i;
    }
}

// A disk that stops answering: the frames go on, and the step fails saying so.
TEST(WebRTCCamerView, DemoReportsALastFrameTheDiskHeldAsNotSaved) {
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    const auto held = std::make_shared<Held>();
    // The wait ends by itself after a long while, so a write on the frame thread fails the
    // test instead of hanging it.
    auto writer = [held](const std::filesystem::path& path, int, int, std::span<const std::uint8_t>,
                         engine::PngRows) {
        std::unique_lock lock(held->mutex);
        held->changed.wait_for(lock, std::chrono::seconds(30), [&] { return held->released; });
        return "cannot write " + path.string() + ": released late";
    };
    const engine::testing::TempFolder temp("demo-snapshot");
    const DemoReport report = RunIsolated(true, temp.path, writer);
    {
        const std::lock_guard lock(held->mutex);
        held->released = true;
        held->changed.notify_all();
    }
    EXPECT_FALSE(report.ok);
    ASSERT_FALSE(report.steps.empty());
    for (std::size_t i = 0; i + 1 < report.steps.size(); ++i) {
        EXPECT_TRUE(report.steps[i].done) << report.steps[i].name << ": " << report.steps[i].detail;
    }
    EXPECT_EQ(report.steps.back().name, "save the last frame");
    EXPECT_FALSE(report.steps.back().done);
    EXPECT_EQ(report.steps.back().detail,
              "snapshot: not saved: its file was still being written after 5 s");
    EXPECT_EQ(report.snapshot, "");
}

}  // namespace
}  // namespace teleop::host
