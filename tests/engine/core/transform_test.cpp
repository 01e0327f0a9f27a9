/*
 * Checks how local and world position, rotation and scale relate in a hierarchy, and what
 * reparenting, path lookup and aiming do to them. Every test starts from the fixture's pair: a
 * parent that is moved, turned and scaled, and a child left at its local defaults, so that a step
 * skipped or applied in the wrong order changes the result. Vectors and rotations are compared
 * through two tolerance helpers because the float arithmetic is inexact.
 */
#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"

namespace engine {
namespace {

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, tolerance)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected ("
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Measures the angle between the two instead of comparing components, since q and -q are the same
// rotation.
void ExpectSameRotation(glm::quat actual, glm::quat expected) {
    EXPECT_LT(Angle(actual, expected), 0.01f);
}

class TransformTest : public ::testing::Test {
  protected:
    TransformTest()
        : parent(t->CreateObject("parent").transform()),
          child(t->CreateObject("child", &parent.gameObject()).transform()) {
        parent.setLocalPosition({1.0f, 2.0f, 3.0f});
        parent.setLocalRotation(Euler(0.0f, 90.0f, 0.0f));
        parent.setLocalScale({2.0f, 2.0f, 2.0f});
    }

    // The order of these three matters: members are initialized as declared, and child is built
    // from parent, which is built from t.
    TestWorld t;
    Transform& parent;
    Transform& child;
};

TEST_F(TransformTest, ChildWorldValuesComposeThroughTheParent) {
    // Scaled by 2 the offset is (0, 0, 2), turned it is (2, 0, 0), and adding the parent's (1, 2,
    // 3) gives (3, 2, 3).
    child.setLocalPosition({0.0f, 0.0f, 1.0f});
    // Parent turned 90 degrees right: its forward is world +x; scale 2 doubles the offset.
    ExpectNear(child.position(), {3.0f, 2.0f, 3.0f});
    ExpectNear(parent.forward(), {1.0f, 0.0f, 0.0f});
    ExpectNear(parent.right(), {0.0f, 0.0f, -1.0f});
    ExpectNear(child.lossyScale(), {2.0f, 2.0f, 2.0f});
    ExpectSameRotation(child.rotation(), parent.rotation());
}

TEST_F(TransformTest, WorldSettersRoundTripThroughLocal) {
    // For the world origin the child's local position comes out as (1.5, -1, -0.5): minus (1, 2,
    // 3), turned back by 90 degrees, then halved.
    const glm::vec3 positions[] = {{0, 0, 0}, {5, -1, 2}, {-3, 4, 0.5f}};
    const glm::quat rotations[] = {IdentityQuat(), Euler(30, 45, 60), Euler(-80, 10, 170)};
    for (const glm::vec3& position : positions) {
        for (const glm::quat& rotation : rotations) {
            child.setPosition(position);
            child.setRotation(rotation);
            ExpectNear(child.position(), position);
            ExpectSameRotation(child.rotation(), rotation);
            ExpectNear(parent.TransformPoint(child.localPosition()), position);
        }
    }
}

TEST_F(TransformTest, PointDirectionAndVectorTransformsInvertEachOther) {
    child.setLocalPosition({0.5f, -1.0f, 2.0f});
    child.setLocalRotation(Euler(10.0f, 20.0f, 30.0f));
    // Unequal factors make a transform that applies scale differ from one that does not.
    child.setLocalScale({1.0f, 3.0f, 0.5f});
    const glm::vec3 v{0.3f, -2.0f, 1.5f};
    ExpectNear(child.InverseTransformPoint(child.TransformPoint(v)), v);
    ExpectNear(child.InverseTransformDirection(child.TransformDirection(v)), v);
    ExpectNear(child.InverseTransformVector(child.TransformVector(v)), v);
    // Direction ignores scale and translation, vector ignores translation only.
    ExpectNear(child.TransformDirection(v), child.rotation() * v);
    ExpectNear(child.TransformPoint(v) - child.TransformPoint(glm::vec3(0.0f)),
               child.TransformVector(v));
    const glm::vec4 viaMatrix = child.localToWorldMatrix() * glm::vec4(v, 1.0f);
    ExpectNear(glm::vec3(viaMatrix), child.TransformPoint(v));
}

TEST_F(TransformTest, SetParentKeepsWorldPoseOrLocalValues) {
    auto& other = t->CreateObject("other").transform();
    other.setPosition({-4.0f, 0.0f, 0.0f});
    other.setRotation(Euler(0.0f, 0.0f, 45.0f));
    child.setLocalPosition({1.0f, 1.0f, 1.0f});
    const glm::vec3 worldBefore = child.position();
    const glm::quat rotationBefore = child.rotation();

    child.SetParent(&other, true);
    ExpectNear(child.position(), worldBefore);
    ExpectSameRotation(child.rotation(), rotationBefore);
    // The new parent is unscaled, so the child's own scale has to grow from 1 to 2 to keep this.
    ExpectNear(child.lossyScale(), {2.0f, 2.0f, 2.0f});
    EXPECT_EQ(parent.childCount(), 0u);
    EXPECT_EQ(other.GetChild(0), &child);

    const glm::vec3 local = child.localPosition();
    // Without keeping the pose the local values stay as they are, and with no parent they are the
    // world values.
    child.SetParent(nullptr, false);
    ExpectNear(child.position(), local);
    EXPECT_EQ(child.parent(), nullptr);
}

TEST_F(TransformTest, ParentingIntoOwnSubtreeIsRefused) {
    LogCapture capture;
    // Accepting this would close a loop of parents; the refusal leaves both links as they were.
    parent.SetParent(&child);
    EXPECT_EQ(parent.parent(), nullptr);
    EXPECT_EQ(child.parent(), &parent);
    EXPECT_EQ(capture.Count(LogLevel::Error, "own hierarchy"), 1u);
}

TEST_F(TransformTest, ReparentingUnderAnInactiveObjectDisablesTheSubtree) {
    struct Probe : Behaviour {
        int disables = 0;
        void OnDisable() override { ++disables; }
    };
    auto& hidden = t->CreateObject("hidden");
    hidden.SetActive(false);
    auto& probe = child.gameObject().AddComponent<Probe>();
    child.SetParent(&hidden.transform());
    EXPECT_FALSE(child.gameObject().activeInHierarchy());
    EXPECT_EQ(probe.disables, 1);
}

TEST_F(TransformTest, FindWalksPathsOfDirectChildren) {
    auto& grandChild = t->CreateObject("leaf", &child.gameObject()).transform();
    EXPECT_EQ(parent.Find("child"), &child);
    EXPECT_EQ(parent.Find("child/leaf"), &grandChild);
    // A name is matched among direct children only, one level per path segment, so a grandchild
    // needs its full path.
    EXPECT_EQ(parent.Find("leaf"), nullptr);
    EXPECT_EQ(parent.Find("child/none"), nullptr);
    EXPECT_EQ(&grandChild.root(), &parent);
}

TEST_F(TransformTest, LookAtTurnsForwardToTheTargetWithUpKeptUp) {
    auto& eye = t->CreateObject("eye").transform();
    eye.setPosition({0.0f, 1.0f, 0.0f});
    // The offset from the eye is (3, 0, 3), level with it, so up can stay exactly +y.
    eye.LookAt(glm::vec3(3.0f, 1.0f, 3.0f));
    ExpectNear(eye.forward(), glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)));
    ExpectNear(eye.up(), {0.0f, 1.0f, 0.0f});
    const glm::quat before = eye.rotation();
    eye.LookAt(eye.position());  // target on the eye: the rotation stays
    ExpectSameRotation(eye.rotation(), before);
}

TEST_F(TransformTest, EulerAnglesReadBackInDegrees) {
    child.setEulerAngles({10.0f, 200.0f, 30.0f});
    ExpectNear(child.eulerAngles(), {10.0f, 200.0f, 30.0f}, 1e-2f);
    // Angles read back as non-negative: -90 + 360 = 270.
    child.setLocalEulerAngles({0.0f, -90.0f, 0.0f});
    ExpectNear(child.localEulerAngles(), {0.0f, 270.0f, 0.0f}, 1e-2f);
}

}  // namespace
}  // namespace engine
