/*
 * Checks the joint record type and two body tracking services: a simulated one that reads its
 * joints from a walking operator, and a scripted one that returns what the test has set and
 * records what it was asked. Poses are read for a time given by the caller into an array the
 * caller owns, with a result code telling whether it was written. Step events come out of that
 * reading in the simulation, by comparing one read with the previous one, and are fired by hand in
 * the scripted service.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "engine/xr/sim/fake_body_tracking.hpp"
#include "engine/xr/sim/sim_body_tracking.hpp"

namespace engine::xr::sim {
namespace {

using Steps = std::vector<std::pair<std::int32_t, std::uint32_t>>;

TEST(TrackerJointRecord, DefaultsToZeroAndCopiesShareMotionArrays) {
    const TrackerJointRecord made;
    EXPECT_EQ(made.role, TrackerJointRole::Pelvis);
    EXPECT_EQ(made.localPose.rotQw, 0.0);  // all zeros, not the identity
    EXPECT_EQ(made.globalPose.posX, 0.0);
    EXPECT_EQ(made.velocity, nullptr);
    EXPECT_EQ(made.angularAcceleration, nullptr);
    EXPECT_EQ(made.action, 0u);

    const TrackerJointArray read = WalkingOperator{}.Sample(1.0);
    TrackerJointRecord copy = read[7];
    // The motion arrays are held by pointer, so a copied record refers to the same ones, while
    // pose and action are plain values. Writing 42 to the copy therefore leaves the sample
    // untouched, but writing through velocity would change both.
    EXPECT_EQ(copy.velocity.get(), read[7].velocity.get());
    EXPECT_EQ(copy.action, read[7].action);
    copy.localPose.posX = 42.0;
    copy.action = 0;
    EXPECT_NE(read[7].localPose.posX, 42.0);
}

TEST(TrackerJointRecord, ActionNames) {
    // Combined bits are joined by name, as 5 = 1 + 4 gives "Heel, Toe". A mask with a bit that has
    // no name is printed as a number as a whole: 17 = 16 + 1 gives "17", not "Heel, 16".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "None"},     {1, "Heel"},      {2, "KeepStill"}, {4, "Toe"},
        {8, "FootDown"}, {5, "Heel, Toe"}, {16, "16"},       {17, "17"},
    };
    for (const auto& [mask, name] : cases) EXPECT_EQ(TrackerJointActionName(mask), name) << mask;
}

TEST(SimBodyTracking, CalibratedWithTwoTrackersAndPredictsAhead) {
    double now = 7.0;
    SimBodyTracking service([&now] { return now; });
    // Starts at a value that is not the calibrated state, so the check fails if the call writes
    // nothing.
    std::int32_t state = -1;
    service.GetCalibrationState(state);
    EXPECT_EQ(state, kTrackerCalibrated);
    EXPECT_EQ(service.GetTrackerConnectionState().connectedCount, 2);
    EXPECT_GT(service.GetPredictedDisplayTime(), now);
    TrackerJointArray joints;
    EXPECT_EQ(service.GetBodyPose(0.0, joints), kBodyTrackingSuccess);
    // The clock stands at 7.0 but the pose is the one for 0.0: the time passed in decides what is
    // read, not the service's own clock.
    EXPECT_EQ(joints[15].localPose.posY, WalkingOperator{}.Sample(0.0)[15].localPose.posY);
}

// Reading frame after frame raises one foot-down step per landing, on the
// reading thread; a read far from the previous one (a query at time 0) raises none.
TEST(SimBodyTracking, RaisesAStepActionForEachLanding) {
    // The clock never moves, so the steps found below come from the read times alone.
    SimBodyTracking service([] { return 0.0; });
    Steps steps;
    service.AddStepActionHandler(
        [&steps](std::int32_t joint, std::uint32_t action) { steps.emplace_back(joint, action); });
    TrackerJointArray joints;
    const double cycle = service.walker().CycleSeconds();
    // Reads at 72 frames per second over three walk cycles. Each cycle lands each foot once, which
    // gives the six steps expected.
    for (double t = 0.01; t < 3.0 * cycle; t += 1.0 / 72.0) service.GetBodyPose(t, joints);
    ASSERT_EQ(steps.size(), 6u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Joints 7 and 8 are the left and right ankles.
        EXPECT_EQ(steps[i].first, i % 2 == 0 ? 7 : 8) << i;  // left lands first
        EXPECT_EQ(steps[i].second, TrackerJointActionFootDown);
    }
    steps.clear();
    service.GetBodyPose(0.3, joints);                // mid left swing
    service.GetBodyPose(cycle * 3.0 + 0.1, joints);  // a jump: no event
    EXPECT_TRUE(steps.empty());
}

TEST(FakeBodyTracking, CalibrationStateAsScripted) {
    const std::pair<std::optional<std::int32_t>, std::int32_t> cases[] = {
        {std::nullopt, -1},  // the service leaves the caller's value
        {0, 0},
        {1, 1},
        {3, 3},
    };
    // A fresh service for each case, so that no state scripted earlier can answer for the
    // unscripted one.
    for (const auto& [scripted, expected] : cases) {
        FakeBodyTracking service;
        service.SetCalibrationState(scripted);
        std::int32_t state = -1;
        service.GetCalibrationState(state);
        EXPECT_EQ(state, expected);
    }
}

TEST(FakeBodyTracking, AFailingReadReturnsItsCodeAndWritesNothing) {
    FakeBodyTracking service;
    TrackerJointArray scripted{};
    scripted[7].action = TrackerJointActionToe;
    scripted[0].localPose.posY = 0.9;
    service.SetJoints(scripted);
    TrackerJointArray joints{};
    ASSERT_EQ(service.GetBodyPose(1.5, joints), kBodyTrackingSuccess);
    EXPECT_EQ(joints[7].action, TrackerJointActionToe);

    TrackerJointArray before = joints;
    // Changes the script behind the last good read. If the failing read below wrote anything,
    // joint 7 would show 0 instead of the toe bit.
    service.joints()[7].action = 0;
    service.SetPoseResult(-7);
    EXPECT_EQ(service.GetBodyPose(2.5, joints), -7);
    EXPECT_EQ(joints[7].action, before[7].action);
    EXPECT_EQ(joints[0].localPose.posY, 0.9);
    // The failed read is recorded too, so the list counts attempts and not successes.
    EXPECT_EQ(service.poseReadTimes(), (std::vector<double>{1.5, 2.5}));

    service.SetPoseResult(kBodyTrackingSuccess);
    EXPECT_EQ(service.GetBodyPose(3.0, joints), kBodyTrackingSuccess);
    // The changed script shows up only now, at the first read that succeeds again.
    EXPECT_EQ(joints[7].action, 0u);
}

TEST(FakeBodyTracking, RecordsWhatIsAsked) {
    FakeBodyTracking service;
    service.RequireTrackerMode(2);
    service.StartBodyTracking(BodyTrackingMode::FullBodyLow, BodyTrackingBoneLength{});
    service.SetBodyTrackingMode(BodyTrackingMode::FullBodyHigh);
    service.LaunchCalibrationApp();
    EXPECT_EQ(service.requiredTrackerCount(), 2);
    // The mode given at the start and later mode changes are kept apart, so switching to high does
    // not overwrite the low mode recorded here.
    EXPECT_EQ(service.startedMode(), BodyTrackingMode::FullBodyLow);
    ASSERT_TRUE(service.startedBoneLength());
    EXPECT_EQ(service.startedBoneLength()->upperArmLength, 0.0f);
    EXPECT_EQ(service.modeChanges(), std::vector<BodyTrackingMode>{BodyTrackingMode::FullBodyHigh});
    EXPECT_EQ(service.calibrationLaunches(), 1);
}

// A handler that unsubscribes another while the event is raised: the other is not
// called; removed handlers get nothing later.
TEST(FakeBodyTracking, StepActionHandlersMayUnsubscribeDuringARaise) {
    FakeBodyTracking service;
    Steps first, second;
    // Declared before the first handler, which captures it by reference, and filled in once the
    // second handler has been added. The raise must come after that, or the first handler would
    // remove nothing useful.
    BodyTrackingService::HandlerId secondId = 0;
    const auto firstId =
        service.AddStepActionHandler([&](std::int32_t joint, std::uint32_t action) {
            first.emplace_back(joint, action);
            service.RemoveStepActionHandler(secondId);
        });
    secondId = service.AddStepActionHandler(
        [&](std::int32_t joint, std::uint32_t action) { second.emplace_back(joint, action); });
    // Handlers run in the order they were added, so the first gets to remove the second before its
    // turn.
    service.FireStepAction(8, TrackerJointActionFootDown);
    EXPECT_EQ(first, (Steps{{8, TrackerJointActionFootDown}}));
    EXPECT_TRUE(second.empty());
    service.RemoveStepActionHandler(firstId);
    service.FireStepAction(7, TrackerJointActionFootDown);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(service.StepActionHandlerCount(), 0u);
}

}  // namespace
}  // namespace engine::xr::sim
