/*
 * Checks how the panel manager switches its follow component on and off. While on, the panels sit
 * in front of the main camera; switching off returns them to their parent's origin and leaves them
 * there; switching on places them before the camera again at once. The tests also cover the life
 * of the shared instance and a manager that has no follow component.
 */
#include "shell/panels/ui_manager.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/render/camera.hpp"

namespace teleop {
namespace {

using engine::SceneObject;

TEST(UIManager, LazyFollowOffStopsAndRecentresOnStartsAgain) {
    engine::TestWorld world;
    SceneObject* camera = nullptr;
    UIManager* manager = nullptr;
    world->Build([&] {
        camera = &world->CreateObject("Main Camera");
        camera->AddComponent<engine::Camera>().isMainCamera = true;
        camera->transform().setPosition({0.0f, 1.6f, 0.0f});
        SceneObject& rig = world->CreateObject("Rig");
        // The offset keeps local and world positions apart: local zero under this rig is (5, 0, 0)
        // in the world, so recentring cannot be mistaken for following.
        rig.transform().setPosition({5.0f, 0.0f, 0.0f});
        SceneObject& panels = world->CreateObject("Panels", &rig);
        auto& follow = panels.AddComponent<SnapFollow>();
        manager = &panels.AddComponent<UIManager>();
        manager->_lazyFollow = &follow;
    });
    world.Frame();
    EXPECT_EQ(UIManager::Instance(), manager);
    engine::Transform& panels = manager->transform();
    // The camera stands at z = 0, so the panels hang 0.5 m ahead of it at the same height.
    EXPECT_EQ(panels.position(), glm::vec3(0.0f, 1.6f, 0.5f));

    manager->SetLazyFollowEnable(false);
    EXPECT_FALSE(manager->_lazyFollow->enabled());
    EXPECT_EQ(panels.localPosition(), glm::vec3(0.0f));
    camera->transform().setPosition({0.0f, 1.6f, 3.0f});
    world.RunFrames(2);
    EXPECT_EQ(panels.localPosition(), glm::vec3(0.0f));

    manager->SetLazyFollowEnable(true);
    // No frame runs between the call and this check, so the switch itself must place the panels:
    // camera z of 3 plus 0.5 gives 3.5.
    EXPECT_EQ(panels.position(), glm::vec3(0.0f, 1.6f, 3.5f));

    world->DestroyImmediate(manager->gameObject());
    EXPECT_EQ(UIManager::Instance(), nullptr);
}

// Here _lazyFollow is never assigned, so both calls must cope with its absence and still clear the
// local offset (1, 2, 3).
TEST(UIManager, WithoutFollowSwitchingOffStillRecentres) {
    engine::TestWorld world;
    UIManager* manager = nullptr;
    world->Build([&] {
        manager = &world->CreateObject("Panels").AddComponent<UIManager>();
        manager->transform().setLocalPosition({1.0f, 2.0f, 3.0f});
    });
    manager->SetLazyFollowEnable(false);
    manager->SetLazyFollowEnable(true);
    EXPECT_EQ(manager->transform().localPosition(), glm::vec3(0.0f));
}

}  // namespace
}  // namespace teleop
