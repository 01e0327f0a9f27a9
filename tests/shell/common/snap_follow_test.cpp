/*
 * Tests a component that places and turns its object relative to a target, by default once on
 * enabling and then late in each frame while enabled. The position is the target's plus an offset,
 * which in world space is turned and scaled with the target; the rotation copies the target's or
 * faces away from it. The fixture's camera is turned by 90 degrees and scaled by 2, so a mistake
 * in either shows up in the numbers. Tests typically set fields while the follower is disabled,
 * enable it to snap, then move the camera and run a frame.
 */
#include "shell/common/snap_follow.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/camera.hpp"

namespace teleop {
namespace {

using engine::SceneObject;
using Position = SnapFollow::PositionFollowMode;
using Rotation = SnapFollow::RotationFollowMode;

void ExpectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// A quaternion and its negation describe the same rotation, and their dot product is -1, so the
// absolute value is compared with 1.
void ExpectSameRotation(glm::quat actual, glm::quat expected) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-4f);
}

// A main camera turned and scaled, and a follower that is built disabled so that each
// test sets its fields before the snap on enabling.
struct FollowFixture {
    FollowFixture() {
        world->Build([&] {
            camera = &world->CreateObject("Main Camera");
            camera->AddComponent<engine::Camera>().isMainCamera = true;
            camera->transform().setPosition({1.0f, 1.6f, 2.0f});
            camera->transform().setRotation(engine::Euler(0.0f, 90.0f, 0.0f));
            camera->transform().setLocalScale(glm::vec3(2.0f));
            SceneObject& object = world->CreateObject("Follower");
            object.transform().setPosition({0.0f, 5.0f, 0.0f});
            follow = &object.AddComponent<SnapFollow>();
            // Disabled within the build, so no snap has happened yet: the follower is still at (0,
            // 5, 0) and has no target.
            follow->setEnabled(false);
        });
        world.Frame();
    }
    engine::Transform& own() { return follow->transform(); }
    engine::Transform& cameraTransform() { return camera->transform(); }

    engine::TestWorld world;
    SceneObject* camera = nullptr;
    SnapFollow* follow = nullptr;
};

TEST(SnapFollow, DefaultsSnapBeforeTheMainCameraFacingAwayFromIt) {
    FollowFixture f;
    EXPECT_EQ(f.follow->target(), nullptr);
    f.follow->setEnabled(true);
    ASSERT_EQ(f.follow->target(), &f.cameraTransform());
    // 0.5 m along the camera's forward (+x after the turn), scaled by 2.
    ExpectNear(f.own().position(), {2.0f, 1.6f, 2.0f});
    ExpectNear(f.own().forward(), {1.0f, 0.0f, 0.0f});

    // Keeps following late in each frame.
    f.cameraTransform().setPosition({0.0f, 1.0f, 0.0f});
    f.world.Frame();
    // The camera's turn and scale are unchanged, so the offset is still 1 along x: 0 + 1 = 1.
    ExpectNear(f.own().position(), {1.0f, 1.0f, 0.0f});
}

TEST(SnapFollow, DisablingStopsAllMovementAndEnablingSnapsAgain) {
    FollowFixture f;
    f.follow->setEnabled(true);
    f.follow->setEnabled(false);
    const glm::vec3 left = f.own().position();
    f.cameraTransform().setPosition({-3.0f, 1.0f, 0.0f});
    f.world.RunFrames(3);
    EXPECT_EQ(f.own().position(), left);
    f.follow->setEnabled(true);
    ExpectNear(f.own().position(), {-2.0f, 1.0f, 0.0f});

    // Without snapping on enabling it waits for the late step.
    f.follow->setEnabled(false);
    f.follow->m_SnapOnEnable = false;
    f.cameraTransform().setPosition({5.0f, 1.0f, 0.0f});
    f.follow->setEnabled(true);
    // Still where the last snap left it, from the camera at x = -3; the late step then gives 5 + 1
    // = 6.
    ExpectNear(f.own().position(), {-2.0f, 1.0f, 0.0f});
    f.world.Frame();
    ExpectNear(f.own().position(), {6.0f, 1.0f, 0.0f});
}

TEST(SnapFollow, FrozenPositionAxesKeepTheOwnCoordinate) {
    FollowFixture f;
    f.follow->frozenPositionY = true;
    f.follow->setEnabled(true);
    ExpectNear(f.own().position(), {2.0f, 5.0f, 2.0f});
    f.cameraTransform().setPosition({-1.0f, 0.0f, 4.0f});
    f.world.Frame();
    ExpectNear(f.own().position(), {0.0f, 5.0f, 4.0f});
}

TEST(SnapFollow, RotationModes) {
    FollowFixture f;
    f.cameraTransform().setLocalScale(glm::vec3(1.0f));
    // Keeps the follower where the next line puts it, so the direction from the camera stays (0,
    // 2, 2) while the modes change.
    f.follow->m_PositionFollowMode = Position::None;
    f.own().setPosition({1.0f, 3.6f, 4.0f});  // 2 up and 2 ahead (world z) of the camera

    // LookAt: forward from the target to the object, up made orthogonal to it.
    f.follow->setEnabled(true);
    ExpectNear(f.own().forward(), glm::normalize(glm::vec3(0.0f, 2.0f, 2.0f)));
    EXPECT_GT(f.own().up().y, 0.0f);

    // LookAtWithWorldUp: only the turn about the vertical axis.
    f.follow->setRotationFollowMode(Rotation::LookAtWithWorldUp);
    f.world.Frame();
    // Dropping the height from (0, 2, 2) leaves (0, 0, 2), which normalises to world z and keeps
    // the object upright.
    ExpectNear(f.own().forward(), {0.0f, 0.0f, 1.0f});
    ExpectNear(f.own().up(), {0.0f, 1.0f, 0.0f});

    // Follow: the target's rotation.
    f.follow->setRotationFollowMode(Rotation::Follow);
    f.world.Frame();
    ExpectSameRotation(f.own().rotation(), f.cameraTransform().rotation());

    // None: the rotation stays.
    f.follow->setRotationFollowMode(Rotation::None);
    // Turned after the mode is set and before the frame, so a follower that still copied the
    // target would no longer match `kept`.
    f.cameraTransform().setRotation(engine::Euler(30.0f, 0.0f, 0.0f));
    const glm::quat kept = f.own().rotation();
    f.world.Frame();
    EXPECT_EQ(f.own().rotation(), kept);
}

TEST(SnapFollow, LookAtFromTheTargetsOwnPositionGivesTheIdentityFallback) {
    FollowFixture f;
    // With no offset the follower lands exactly on the camera, so the direction between them is a
    // zero vector with nothing to normalise. That direction must come from the snapped position,
    // since the old one, (0, 5, 0), would still give a usable direction.
    f.follow->m_TargetOffset = glm::vec3(0.0f);
    // Set to something other than identity, so the fallback can't be mistaken for a rotation left
    // alone.
    f.own().setRotation(engine::Euler(10.0f, 20.0f, 30.0f));
    f.follow->setEnabled(true);
    ExpectNear(f.own().position(), f.cameraTransform().position());
    ExpectSameRotation(f.own().rotation(), engine::IdentityQuat());
    const glm::quat rotation = f.own().rotation();
    EXPECT_FALSE(std::isnan(rotation.w) || std::isnan(rotation.x));
}

TEST(SnapFollow, FrozenRotationComponentsKeepTheOwnQuaternionComponents) {
    FollowFixture f;
    const glm::quat own = engine::Euler(0.0f, 0.0f, 40.0f);
    const glm::quat target = engine::Euler(0.0f, 90.0f, 0.0f);
    f.cameraTransform().setRotation(target);
    f.own().setRotation(own);
    f.follow->m_RotationFollowMode = Rotation::Follow;
    f.follow->frozenRotationZ = true;
    glm::quat newTarget;
    EXPECT_FALSE(f.follow->TryGetThresholdTargetRotation(newTarget));  // no target yet
    // Even on failure the output is written, with the object's own rotation.
    ExpectSameRotation(newTarget, own);
    f.follow->m_Target = &f.cameraTransform();
    // Takes y and w from the camera, about 0.707 each, and z from the own rotation, sin 20° =
    // 0.342. The mix has a length of about 1.06 and is returned like that.
    ASSERT_TRUE(f.follow->TryGetThresholdTargetRotation(newTarget));
    EXPECT_FLOAT_EQ(newTarget.x, target.x);
    EXPECT_FLOAT_EQ(newTarget.y, target.y);
    EXPECT_FLOAT_EQ(newTarget.z, own.z);     // replaced
    EXPECT_FLOAT_EQ(newTarget.w, target.w);  // never replaced, not normalised
    // The frozen axis is not frozen in the LookAt modes.
    f.follow->setRotationFollowMode(Rotation::LookAt);
    ASSERT_TRUE(f.follow->TryGetThresholdTargetRotation(newTarget));
    EXPECT_NEAR(glm::length(newTarget), 1.0f, 1e-5f);
}

TEST(SnapFollow, LocalSpaceReadsAndWritesLocalValues) {
    FollowFixture f;
    SceneObject* holder = nullptr;
    SceneObject* target = nullptr;
    f.world->Build([&] {
        holder = &f.world->CreateObject("Holder");
        holder->transform().setPosition({10.0f, 0.0f, 0.0f});
        target = &f.world->CreateObject("Target", holder);
        target->transform().setLocalPosition({1.0f, 2.0f, 3.0f});
        target->transform().setLocalRotation(engine::Euler(0.0f, 45.0f, 0.0f));
    });
    f.follow->m_Target = &target->transform();
    // Set before local space is switched on, because the default look mode would refuse it.
    f.follow->m_RotationFollowMode = Rotation::Follow;
    f.follow->setFollowInLocalSpace(true);
    f.follow->setApplyTargetInLocalSpace(true);
    // Shares the target's parent, so the local values taken from the target refer to the same
    // space: local x 1 is world x 11.
    f.follow->transform().SetParent(&holder->transform());
    f.follow->setEnabled(true);
    // The offset is added unchanged in local space.
    ExpectNear(f.own().localPosition(), {1.0f, 2.0f, 3.5f});
    ExpectNear(f.own().position(), {11.0f, 2.0f, 3.5f});
    ExpectSameRotation(f.own().localRotation(), target->transform().localRotation());
}

// The pair is refused whichever is set last: switching local space on in a look mode has no
// effect, and choosing a look mode later switches it off. Each case logs the warning once.
TEST(SnapFollow, LocalSpaceCannotBeCombinedWithLookingAtTheTarget) {
    FollowFixture f;
    const char* warning =
        "Cannot follow in local space if Rotation Follow Mode set to look at the target. "
        "Turning off Follow In Local Space.";
    engine::LogCapture log;
    f.follow->setFollowInLocalSpace(true);
    EXPECT_FALSE(f.follow->followInLocalSpace());
    EXPECT_TRUE(log.Has(engine::LogLevel::Warning, warning));

    f.follow->setRotationFollowMode(Rotation::Follow);
    f.follow->setFollowInLocalSpace(true);
    EXPECT_TRUE(f.follow->followInLocalSpace());
    f.follow->setRotationFollowMode(Rotation::LookAtWithWorldUp);
    EXPECT_FALSE(f.follow->followInLocalSpace());
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, warning), 2u);
}

TEST(SnapFollow, UnknownModesAreLoggedEachTimeAndTreatedAsNone) {
    FollowFixture f;
    f.follow->m_PositionFollowMode = static_cast<Position>(7);
    f.follow->m_RotationFollowMode = static_cast<Rotation>(9);
    const glm::vec3 start = f.own().position();
    engine::LogCapture log;
    f.follow->setEnabled(true);
    f.world.Frame();
    EXPECT_EQ(f.own().position(), start);
    // One from the snap on enabling and one from the late step of the frame.
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "Unhandled PositionFollowMode=7"), 2u);
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "Unhandled RotationFollowMode=9"), 2u);
}

TEST(SnapFollow, ApplyOffsetTakesTheTargetMinusOwnPosition) {
    FollowFixture f;
    f.follow->m_Target = &f.cameraTransform();
    f.follow->ApplyOffset();
    // The camera at (1, 1.6, 2) minus the follower at (0, 5, 0), as a plain world difference; the
    // camera's turn and scale don't enter into it.
    EXPECT_EQ(f.follow->m_TargetOffset, glm::vec3(1.0f, -3.4f, 2.0f));
}

}  // namespace
}  // namespace teleop
