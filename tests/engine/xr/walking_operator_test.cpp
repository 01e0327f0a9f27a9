/*
 * Checks the walking operator, which turns a time into a full set of tracker joints for a person
 * who walks, stands and walks again. The tests sample it at many times and compare the joints with
 * each other: contact bits against foot heights, neighbouring samples against speed limits,
 * velocities against differences of positions. No call order matters, because a sample depends
 * only on its time. The helpers at the top turn the records into glm vectors and quaternions for
 * these comparisons.
 */
#include "engine/xr/sim/walking_operator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine::xr::sim {
namespace {

// Indices into the joint array, which is ordered by joint role.
constexpr int kLeftAnkle = 7, kRightAnkle = 8, kLeftFoot = 10, kRightFoot = 11;
constexpr double kTol = 1e-6;

glm::dvec3 Position(const TrackerJointRecord& r) {
    return {r.localPose.posX, r.localPose.posY, r.localPose.posZ};
}
// glm's constructor takes w first, then x, y and z.
glm::dquat Rotation(const TrackerJointRecord& r) {
    return {r.localPose.rotQw, r.localPose.rotQx, r.localPose.rotQy, r.localPose.rotQz};
}
bool Has(std::uint32_t bits, std::uint32_t bit) {
    return (bits & bit) != 0;
}

// The pair of joints that describes one foot, so the loops can treat left and right alike. The
// name is only for failure messages.
struct FootJoints {
    const char* name;
    int ankle;
    int foot;
};
constexpr FootJoints kFeet[] = {{"left", kLeftAnkle, kLeftFoot},
                                {"right", kRightAnkle, kRightFoot}};

// While walking: heel contact <=> the ankle (and the toe pivot) rest at their flat
// heights; toe contact <=> the foot joint rests at its height; a foot that has left
// the ground is above them. Foot down is heel and toe down together.
TEST(WalkingOperator, ContactBitsAgreeWithFootHeightOverWalkCycles) {
    const WalkingOperator walker;
    const double cycle = walker.CycleSeconds();
    double maxFootLift[2] = {0, 0};
    double maxAnkleLift[2] = {0, 0};
    int landings[2] = {0, 0};
    // Starts as true, so a foot already on the ground at the first sample is not counted as a
    // landing.
    bool wasDown[2] = {true, true};
    // Off the 25 ms grid of the gait's transitions, where a foot is exactly at the edge.
    for (int k = 0; k < 2500; ++k) {
        // 2500 samples 2 ms apart cover 5 s, four cycles of 1.25 s. The 0.7 ms offset keeps them
        // off the 25 ms grid, since 0.7 + 2k ms is never a multiple of 25.
        const double t = 0.0007 + 0.002 * k;
        ASSERT_TRUE(walker.IsWalking(t));
        const TrackerJointArray joints = walker.Sample(t);
        int feetOnGround = 0;
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << kFeet[side].name << " foot at t=" << t);
            const TrackerJointRecord& ankle = joints[kFeet[side].ankle];
            const TrackerJointRecord& foot = joints[kFeet[side].foot];
            const std::uint32_t bits = ankle.action;
            // The foot joint repeats the ankle's contact bits and may carry a load part on top, so
            // the mask has to strip that before comparing.
            EXPECT_EQ(foot.action & WalkingOperator::kContactBitsMask, bits);
            // The foot's load part is there exactly while the foot touches the ground.
            EXPECT_EQ(foot.action >= WalkingOperator::kFootLoadAction, bits != 0);
            // Height above the resting position: zero means the joint is where it lies when the
            // foot is flat.
            const double ankleLift = ankle.localPose.posY - WalkingOperator::kAnkleRestHeight;
            const double footLift = foot.localPose.posY - WalkingOperator::kFootRestHeight;
            const bool heel = Has(bits, TrackerJointActionHeel);
            const bool toe = Has(bits, TrackerJointActionToe);
            if (heel) {
                EXPECT_NEAR(ankleLift, 0.0, kTol);
            } else {
                // The strict check matters as much as the one above: a foot near the ground
                // without its bit would otherwise go unnoticed.
                EXPECT_GT(ankleLift, kTol);
            }
            if (toe) {
                EXPECT_NEAR(footLift, 0.0, kTol);
            } else {
                EXPECT_GT(footLift, kTol);
            }
            EXPECT_EQ(Has(bits, TrackerJointActionFootDown), heel && toe);
            EXPECT_FALSE(Has(bits, TrackerJointActionKeepStill));
            if (heel || toe) ++feetOnGround;
            const bool down = Has(bits, TrackerJointActionFootDown);
            // Counts only the change from up to down, so a foot that stays flat for many samples
            // is one landing.
            if (down && !wasDown[side]) ++landings[side];
            wasDown[side] = down;
            maxFootLift[side] = std::max(maxFootLift[side], footLift);
            maxAnkleLift[side] = std::max(maxAnkleLift[side], ankleLift);
        }
        // Walking, unlike running, has one foot on the ground at any moment.
        EXPECT_GE(feetOnGround, 1) << "both feet in the air at t=" << t;
    }
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(landings[side], 4) << kFeet[side].name;  // one step per foot per cycle
        EXPECT_GE(maxFootLift[side], 0.07);
        EXPECT_LE(maxFootLift[side], 0.11);
        EXPECT_GE(maxAnkleLift[side], 0.08);
        EXPECT_LE(maxAnkleLift[side], 0.12);
    }
    // Two steps per cycle at 1.6 steps per second makes a cycle of 1.25 s.
    EXPECT_NEAR(2.0 / cycle, 1.6, 1e-9);  // steps per second
}

TEST(WalkingOperator, StandingStillSetsEveryContactBitAndKeepStill) {
    const WalkingOperator walker;
    double standStart = 0.0;
    while (walker.IsWalking(standStart)) standStart += 0.01;
    // Walking must last beyond 5 s, the span that the contact test samples and expects to be all
    // walking.
    ASSERT_GT(standStart, 5.0);
    // A little after the start of the stand, because the search above finds it only to within 10
    // ms. The second sample is 0.9 s later, long enough for any drift to show.
    const TrackerJointArray a = walker.Sample(standStart + 0.1);
    const TrackerJointArray b = walker.Sample(standStart + 1.0);
    const std::uint32_t all = TrackerJointActionHeel | TrackerJointActionKeepStill |
                              TrackerJointActionToe | TrackerJointActionFootDown;
    for (const FootJoints& feet : kFeet) {
        EXPECT_EQ(a[feet.ankle].action, all) << feet.name;
        // Here the load part is exactly the load constant added to the contact bits, while the
        // ankle carries no load part.
        EXPECT_EQ(a[feet.foot].action, all | WalkingOperator::kFootLoadAction) << feet.name;
    }
    for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
        // Keep still is set on the whole body when standing, not just on the feet.
        EXPECT_TRUE(Has(a[i].action, TrackerJointActionKeepStill)) << "joint " << i;
        EXPECT_NEAR(glm::length(Position(a[i]) - Position(b[i])), 0.0, kTol) << "joint " << i;
    }
}

// Across walking, a stand and the next walk: unit quaternions, no jumps, and the
// body where a standing adult's is.
TEST(WalkingOperator, PosesAreUnitContinuousAndPlausible) {
    const WalkingOperator walker;
    const double dt = 0.002;
    TrackerJointArray previous = walker.Sample(0.0);
    for (double t = dt; t < 15.0; t += dt) {
        const TrackerJointArray joints = walker.Sample(t);
        for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
            SCOPED_TRACE(testing::Message() << "joint " << i << " at t=" << t);
            ASSERT_EQ(static_cast<std::size_t>(joints[i].role), i);
            ASSERT_NEAR(glm::length(Rotation(joints[i])), 1.0, 1e-9);
            // A limit of 3 m/s: within one 2 ms step no joint may move more than 6 mm, so a jump
            // where walking turns into standing would fail.
            ASSERT_LE(glm::length(Position(joints[i]) - Position(previous[i])), 3.0 * dt);
            // The absolute value is needed because q and -q are the same rotation, and a sign
            // change between samples is no jump.
            const double dot = std::abs(glm::dot(Rotation(joints[i]), Rotation(previous[i])));
            // The dot product of unit quaternions is the cosine of half the angle between them. At
            // 10 rad/s a step turns 0.02 rad, so the limit is cos(0.01), about 0.99995.
            ASSERT_GE(dot, std::cos(0.5 * 10.0 * dt));  // under 10 rad/s
        }
        const double pelvis = joints[0].localPose.posY;
        const double head = joints[15].localPose.posY;
        ASSERT_GE(pelvis, 0.92);
        ASSERT_LE(pelvis, 0.96);
        ASSERT_GE(head, 1.60);
        ASSERT_LE(head, 1.70);
        ASSERT_LT(joints[kLeftAnkle].localPose.posX, 0.0);  // left is -x
        ASSERT_GT(joints[kRightAnkle].localPose.posX, 0.0);
        previous = joints;
    }
}

TEST(WalkingOperator, ArmsSwingAgainstTheLegs) {
    const WalkingOperator walker;
    const double quarter = walker.CycleSeconds() / 4.0;  // left foot at mid-swing
    const TrackerJointArray joints = walker.Sample(quarter);
    EXPECT_FALSE(Has(joints[kLeftAnkle].action, TrackerJointActionHeel));
    // Joints 22 and 23 are the left and right hands. The left leg is swinging forward, so the left
    // arm has to be behind the right one.
    EXPECT_LT(joints[22].localPose.posZ, joints[23].localPose.posZ);  // left hand back
}

TEST(WalkingOperator, IsAFunctionOfTimeWithMotionArrays) {
    const WalkingOperator one;
    const WalkingOperator two;
    // Two separate operators must agree exactly, which shows that a sample depends on no earlier
    // call.
    const TrackerJointArray a = one.Sample(3.21);
    const TrackerJointArray b = two.Sample(3.21);
    for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
        EXPECT_EQ(Position(a[i]), Position(b[i]));
        EXPECT_EQ(a[i].action, b[i].action);
        // The timestamp is in nanoseconds: 3.21 s gives 3,210,000,000.
        EXPECT_EQ(a[i].localPose.timestamp, 3'210'000'000);
        for (const auto& array :
             {a[i].velocity, a[i].acceleration, a[i].angularVelocity, a[i].angularAcceleration}) {
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(array->size(), 3u);
        }
    }
    // The velocity is the derivative of the position.
    const double h = 1e-4;
    const TrackerJointArray later = one.Sample(3.21 + h);
    // A forward difference over 0.1 ms, short enough for the curvature of the path to stay within
    // the tolerance of 0.01.
    const double vy = (later[kLeftFoot].localPose.posY - a[kLeftFoot].localPose.posY) / h;
    // The motion arrays hold x, y and z in that order, so element 1 is the vertical velocity.
    EXPECT_NEAR((*a[kLeftFoot].velocity)[1], vy, 0.01);
}

}  // namespace
}  // namespace engine::xr::sim
