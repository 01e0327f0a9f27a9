/*
 * Checks the rotation, vector and scalar helpers against results worked out by hand, in a
 * left-handed frame with x right, y up and z forward and with angles in degrees. Rotations are
 * compared by the angle between them or by what they do to a vector, because q and -q are the same
 * rotation and several Euler triples can describe one turn.
 */
#include "engine/math/math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

// The tolerance bounds the distance between the two points, not the error of one component. A NaN
// fails as well, since it never compares as near.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, tolerance)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected ("
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

bool Finite(glm::quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

TEST(MathTest, QuatTakesXyzwAndLeftHandedTurnsGoClockwiseFromAbove) {
    const glm::quat q = Quat(0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_EQ(q.x, 0.1f);
    EXPECT_EQ(q.w, 0.9f);
    // +90 about up turns forward to right.
    ExpectNear(AngleAxis(90.0f, kUp) * kForward, kRight);
    ExpectNear(Euler(0.0f, 90.0f, 0.0f) * kForward, kRight);
    // +90 about x tips forward down.
    ExpectNear(Euler(90.0f, 0.0f, 0.0f) * kForward, {0.0f, -1.0f, 0.0f});
}

TEST(MathTest, ProductAppliesTheRightFactorFirst) {
    const glm::quat q = Euler(0.0f, 90.0f, 0.0f);
    const glm::quat s = Euler(90.0f, 0.0f, 0.0f);
    const glm::vec3 v = kForward;
    ExpectNear((q * s) * v, q * (s * v));
    // s tips forward down, q then turns about up: down stays down.
    ExpectNear((q * s) * v, {0.0f, -1.0f, 0.0f});
    // The other order: forward turns right first, then tips about x: stays right.
    ExpectNear((s * q) * v, kRight);
}

TEST(MathTest, EulerAppliesZThenXThenYAndReadsBack) {
    const glm::quat q = Euler(30.0f, 40.0f, 50.0f);
    // The rightmost factor acts first, so this product turns about z, then x, then y.
    const glm::quat composed =
        AngleAxis(40.0f, kUp) * AngleAxis(30.0f, kRight) * AngleAxis(50.0f, kForward);
    EXPECT_LT(Angle(q, composed), 0.01f);
    const glm::vec3 cases[] = {{30, 40, 50}, {0, 0, 0}, {350, 10, 200}, {80, 270, 5}, {10, 0, 359}};
    for (const glm::vec3& degrees : cases) {
        SCOPED_TRACE(testing::Message() << degrees.x << " " << degrees.y << " " << degrees.z);
        // ToEuler may return a different triple for the same turn, so the result is turned back
        // into a rotation before comparing. The components must still be wrapped: an x of -10 has
        // to come back as 350.
        const glm::vec3 back = ToEuler(Euler(degrees));
        EXPECT_LT(Angle(Euler(back), Euler(degrees)), 0.01f);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(back[i] >= 0.0f && back[i] < 360.0f);
    }
    // Gimbal lock: still a rotation that matches.
    EXPECT_LT(Angle(Euler(ToEuler(Euler(90.0f, 30.0f, 20.0f))), Euler(90.0f, 30.0f, 20.0f)), 0.05f);
}

TEST(MathTest, LookRotationPointsForwardWithUpKeptAndNeverNaN) {
    const glm::vec3 forward = glm::normalize(glm::vec3(1.0f, 0.5f, -2.0f));
    // The factor 5 checks that the length of the direction does not matter.
    const glm::quat look = LookRotation(forward * 5.0f);
    ExpectNear(look * kForward, forward);
    EXPECT_NEAR(glm::dot(look * kRight, kUp), 0.0f, 1e-5f);  // no roll
    // The zero dot product above would also accept an upside-down result; this rules it out.
    EXPECT_GT((look * kUp).y, 0.0f);

    struct Case {
        glm::vec3 forward;
        glm::vec3 up;
        glm::vec3 expectedForward;  // where (0,0,1) ends up
    };
    const Case fallbacks[] = {
        {{0, 0, 0}, kUp, kForward},           // zero: identity
        {{0, 1e-9f, 0}, kUp, kForward},       // tiny: identity
        {{0, 3, 0}, kUp, kUp},                // straight up: shortest arc
        {{0, -1, 0}, kUp, {0, -1, 0}},        // straight down
        {{0, 0, -1}, {0, 0, 1}, {0, 0, -1}},  // opposite to an up along z
        {{1, 0, 0}, {0, 0, 0}, kRight},       // zero up
    };
    for (const Case& c : fallbacks) {
        const glm::quat q = LookRotation(c.forward, c.up);
        EXPECT_TRUE(Finite(q));
        ExpectNear(q * kForward, c.expectedForward);
    }
    ExpectNear(LookRotation(kUp) * kUp, {0.0f, 0.0f, -1.0f});  // the documented up for it
}

TEST(MathTest, ScalarHelpersGuardTheirEdges) {
    // Equal bounds would mean a division by zero, and the answer is 0 instead.
    EXPECT_EQ(InverseLerp(2.0f, 2.0f, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(InverseLerp(2.0f, 4.0f, 3.0f), 0.5f);
    // The fraction is clamped: (9 - 2) / (4 - 2) = 3.5 becomes 1. Lerp below clamps its t of 2 in
    // the same way.
    EXPECT_EQ(InverseLerp(2.0f, 4.0f, 9.0f), 1.0f);
    EXPECT_EQ(Lerp(0.0f, 10.0f, 2.0f), 10.0f);
    EXPECT_EQ(Clamp01(-1.0f), 0.0f);
    EXPECT_EQ(EaseInOut(1.0f, 3.0f, 0.0f), 1.0f);
    EXPECT_EQ(EaseInOut(1.0f, 3.0f, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(EaseInOut(1.0f, 3.0f, 0.5f), 2.0f);
    EXPECT_LT(EaseInOut(0.0f, 1.0f, 0.1f), 0.1f);  // slow start
    EXPECT_EQ(MoveTowards(0.0f, 1.0f, 0.25f), 0.25f);
    // A full step would reach 1.15, so the move lands exactly on the target.
    EXPECT_EQ(MoveTowards(0.9f, 1.0f, 0.25f), 1.0f);
    // The target is 5 away, so a step of 1 covers a fifth of (3, 4, 0).
    ExpectNear(MoveTowards(glm::vec3(0.0f), {3.0f, 4.0f, 0.0f}, 1.0f), {0.6f, 0.8f, 0.0f});
    EXPECT_NEAR(Angle(IdentityQuat(), Euler(0.0f, 90.0f, 0.0f)), 90.0f, 1e-3f);
    EXPECT_NEAR(Angle(Euler(0, 10, 0), -Euler(0, 10, 0)), 0.0f, 1e-2f);  // same rotation
    EXPECT_LT(Angle(Slerp(IdentityQuat(), Euler(0, 90, 0), 0.5f), Euler(0, 45, 0)), 0.01f);
}

TEST(MathTest, RandomRangeStaysInBoundsAndSeedsRepeat) {
    SeedRandom(7);
    const float first = RandomRange(0.0f, 1.0f);
    SeedRandom(7);
    EXPECT_EQ(RandomRange(0.0f, 1.0f), first);
    for (int i = 0; i < 200; ++i) {
        const float f = RandomRange(-2.0f, 3.0f);
        EXPECT_TRUE(f >= -2.0f && f <= 3.0f);
        // The int overload excludes its upper bound, while the float one above may return it.
        const int n = RandomRange(0, 4);
        EXPECT_TRUE(n >= 0 && n < 4);
    }
    // An empty int range gives back its bound.
    EXPECT_EQ(RandomRange(5, 5), 5);
}

}  // namespace
}  // namespace engine
