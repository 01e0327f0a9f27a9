/*
 * Checks the avatar services: a simulated one that loads by itself after its manager has started,
 * and a scripted one whose load finishes or fails on command. LoadAvatar returns the scene object
 * at once, while the entity that owns the skeleton comes later through the completion, which
 * Loaded records. The tests then search the entity's current LOD object for bones by name and
 * compare them with the walking operator's joints. A TestWorld is created first in each test,
 * because the objects live in it and its frames drive loading and posing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/render/renderer.hpp"
#include "engine/xr/sim/fake_avatar.hpp"
#include "engine/xr/sim/half_body_skeleton.hpp"
#include "engine/xr/sim/sim_avatar.hpp"
#include "engine/xr/sim/sim_avatar_entity.hpp"

namespace engine::xr::sim {
namespace {

// The bones the half-body scene looks up.
const std::vector<std::string> kUpperBodyBones = {
    "Neck",  "Shoulder_L", "Shoulder_R", "Head",   "Arm_L",
    "Arm_R", "ForeArm_L",  "ForeArm_R",  "Hand_L", "Hand_R",
};

// Depth-first search that tests the starting transform before its children, so the root itself can
// match and the first hit in child order wins. Returns null when no name in the subtree fits.
Transform* FindByName(Transform& from, const std::string& name) {
    if (from.gameObject().name() == name) return &from;
    for (std::size_t i = 0; i < from.childCount(); ++i) {
        if (Transform* found = FindByName(*from.GetChild(i), name)) return found;
    }
    return nullptr;
}

// Keeps the arguments of the last load completion and the number of calls. The handler holds a
// pointer to this object, so it must outlive the load.
struct Loaded {
    int calls = 0;
    Ref<SceneObject> avatar;
    Ref<AvatarEntity> entity;
    AvatarLoadCompletion Handler() {
        return [this](Ref<SceneObject> a, Ref<AvatarEntity> e) {
            ++calls;
            avatar = a;
            entity = e;
        };
    }
};

TEST(SimAvatar, LoadsAfterStartAndCompletesOnALaterFrame) {
    TestWorld world;
    SimAvatar service;
    Loaded loaded;
    EXPECT_TRUE(service.IsWorking());
    EXPECT_FALSE(service.CanLoadAvatar());
    // Refused because the manager has not started. The same Loaded is used again below, so its
    // count of exactly one also shows that the refused load never called the handler.
    EXPECT_EQ(service.LoadAvatar("u", "", {}, loaded.Handler()), nullptr);
    service.StartAvatarManager("token");
    ASSERT_TRUE(service.CanLoadAvatar());

    const AvatarCapabilities halfBody{AvatarControlSource::MainPlayer,
                                      AvatarManifestation::HalfBody, true};
    SceneObject* avatar = service.LoadAvatar("u-7", "", halfBody, loaded.Handler());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(loaded.calls, 0);
    world.Frame();
    ASSERT_EQ(loaded.calls, 1);
    // The completion hands over the same object that LoadAvatar returned, so a caller may parent
    // it before the load has finished.
    EXPECT_EQ(loaded.avatar.get(), avatar);
    ASSERT_TRUE(loaded.entity);
    SceneObject* lod = loaded.entity->CurrentLodObject();
    ASSERT_NE(lod, nullptr);
    for (const std::string& bone : kUpperBodyBones) {
        EXPECT_NE(FindByName(lod->transform(), bone), nullptr) << bone;
    }
    // Something to hide: the mesh is drawn by renderers outside the skeleton.
    EXPECT_EQ(avatar->GetComponentsInChildren<Renderer>().size(), 2u);
    EXPECT_TRUE(lod->GetComponentsInChildren<Renderer>().empty());
}

// The skeleton follows the operator relative to the avatar object, frame by frame.
TEST(SimAvatar, SkeletonIsPosedEachFrameRelativeToTheAvatar) {
    TestWorld world;
    SceneObject& holder = world->CreateObject("Bridge");
    // An offset on x that the operator's joints do not contain, so a skeleton posed in world space
    // rather than under the avatar would miss the expected head position by 2.
    holder.transform().setPosition({2.0f, 0.0f, 0.0f});
    SimAvatar service;
    service.StartAvatarManager("token");
    Loaded loaded;
    SceneObject* avatar = service.LoadAvatar("u", "", {}, loaded.Handler());
    ASSERT_NE(avatar, nullptr);
    // With false the avatar keeps its local pose and so moves along with the holder. With true it
    // would keep its world position and the offset would be lost.
    avatar->transform().SetParent(&holder.transform(), false);
    // One frame is enough both to complete the load and to pose the skeleton for the new world
    // time.
    world.Frame(0.3);
    ASSERT_TRUE(loaded.entity);
    Transform& lod = loaded.entity->CurrentLodObject()->transform();
    Transform* head = FindByName(lod, "Head");
    Transform* hand = FindByName(lod, "Hand_L");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(hand, nullptr);
    // The pose depends on time alone, so a fresh walker sampled at the world's time gives the
    // joints the skeleton was posed from. Index 15 is the head.
    const TrackerJointArray joints = WalkingOperator{}.Sample(world->time());
    EXPECT_NEAR(head->position().x, 2.0f + joints[15].localPose.posX, 1e-4);
    EXPECT_NEAR(head->position().y, joints[15].localPose.posY, 1e-4);
    const glm::vec3 before = hand->position();
    world.Frame(0.3);
    // The hand has to move by more than a millimetre over the second 0.3 s frame, which rules out
    // a skeleton that is posed once and then left.
    EXPECT_GT(glm::length(hand->position() - before), 1e-3f);
}

TEST(FakeAvatar, StatesAndCompletionOnDemand) {
    TestWorld world;
    FakeAvatar service;
    EXPECT_FALSE(service.IsWorking());
    service.SetWorking(true);
    service.SetCanLoad(true);
    EXPECT_TRUE(service.IsWorking());
    EXPECT_TRUE(service.CanLoadAvatar());
    service.StartAvatarManager("tok");
    EXPECT_EQ(service.accessToken(), "tok");

    Loaded loaded;
    ASSERT_NE(service.LoadAvatar("u-1", "", {}, loaded.Handler()), nullptr);
    EXPECT_EQ(service.loadedUserId(), "u-1");
    // Frames alone must not finish a load here; only CompleteLoad or FailLoad does.
    world.RunFrames(3);
    EXPECT_EQ(loaded.calls, 0);
    ASSERT_TRUE(service.CompleteLoad());
    EXPECT_EQ(loaded.calls, 1);
    EXPECT_TRUE(loaded.entity);
    // The load was consumed by the first call, so a second one reports that nothing was waiting.
    EXPECT_FALSE(service.CompleteLoad());

    // Changed through the service but observed through the entity from the completion: both refer
    // to the same one. Users of the entity must expect a null LOD object even after a successful
    // load.
    service.entity()->SetLodPresent(false);
    EXPECT_EQ(loaded.entity->CurrentLodObject(), nullptr);

    Loaded failed;
    service.LoadAvatar("u-1", "", {}, failed.Handler());
    ASSERT_TRUE(service.FailLoad());
    // A failed load still delivers the scene object, only without an entity, so a caller must test
    // the entity and not the object to know whether it succeeded.
    EXPECT_TRUE(failed.avatar);
    EXPECT_FALSE(failed.entity);

    service.SetLoadGivesObject(false);
    // When no object is given, no load is left pending either, so the handler will not be called
    // later.
    EXPECT_EQ(service.LoadAvatar("u-1", "", {}, failed.Handler()), nullptr);
    EXPECT_FALSE(service.HasPendingLoad());
}

// A bone left out of the skeleton: its children hang on the bone above it.
TEST(FakeAvatar, OmittedBonesAreMissingAndTheirChildrenStay) {
    TestWorld world;
    FakeAvatar service;
    // Set before LoadAvatar, so that the skeleton made for this load is built without these two
    // bones.
    service.SetOmittedBones({"ForeArm_L", "Neck"});
    Loaded loaded;
    service.LoadAvatar("u", "", {}, loaded.Handler());
    service.CompleteLoad();
    ASSERT_TRUE(loaded.entity);
    Transform& lod = loaded.entity->CurrentLodObject()->transform();
    EXPECT_EQ(FindByName(lod, "ForeArm_L"), nullptr);
    EXPECT_EQ(FindByName(lod, "Neck"), nullptr);
    Transform* hand = FindByName(lod, "Hand_L");
    Transform* head = FindByName(lod, "Head");
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(head, nullptr);
    // Without ForeArm_L the left arm chain closes up from Arm_L straight to Hand_L, and without
    // Neck the head hangs on Chest.
    EXPECT_EQ(hand->parent()->gameObject().name(), "Arm_L");
    EXPECT_EQ(head->parent()->gameObject().name(), "Chest");
}

// The entity is added straight to an object here, without a service or a load, and just records
// what it is told so that a test can read it back.
TEST(SimAvatarEntity, RecordsAnimationsAndInvisibleUpdates) {
    TestWorld world;
    SceneObject& object = world->CreateObject("Avatar");
    SimAvatarEntity& entity = object.AddComponent<SimAvatarEntity>();
    entity.SetUpdateWhenInvisible(true);
    EXPECT_TRUE(entity.PlayAnimation("idle", 0.0f, "ActionLayer"));
    EXPECT_TRUE(entity.updateWhenInvisible());
    ASSERT_EQ(entity.animations().size(), 1u);
    EXPECT_EQ(entity.animations()[0].name, "idle");
    EXPECT_EQ(entity.animations()[0].layer, "ActionLayer");
}

}  // namespace
}  // namespace engine::xr::sim
