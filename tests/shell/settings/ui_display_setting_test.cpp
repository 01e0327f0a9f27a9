/*
 * Checks how the display settings panel passes its choices on to the camera manager, the player,
 * the stepping effects and the ground alignment. AddPanel places the panel and these partners in
 * the shared scene fixture, then builds it, so stored settings must be in place before the call.
 * Each pick is followed from the dropdown to the live settings, then to the partner that acts on
 * it. One test removes the partners to show that a choice is kept without them.
 */
#include "shell/settings/ui_display_setting.hpp"

#include <gtest/gtest.h>

#include "engine/io/log.hpp"
#include "shell/cameras/camera_manager.hpp"
#include "shell/panels/player.hpp"
#include "tests/shell/body_tracking_manager_fixture.hpp"

namespace teleop {
namespace {

using engine::LogCapture;
using engine::LogLevel;

struct Panel {
    UIDisplaySetting* panel = nullptr;
    engine::Button* align = nullptr;
    engine::Dropdown* effect = nullptr;
    engine::Dropdown* mirror = nullptr;
    engine::Dropdown* ray = nullptr;
    CameraManager* cameras = nullptr;
    Player* player = nullptr;
};

Panel AddPanel(BodyTrackingSceneFixture& scene) {
    Panel made;
    scene.extraBuild = [&scene, &made] {
        engine::World& world = scene.w();
        made.cameras = &world.CreateObject("Cameras").AddComponent<CameraManager>();
        made.player = &world.CreateObject("Player").AddComponent<Player>();
        auto& object = world.CreateObject("DisplaySetting");
        // Makes one child dropdown with its options and returns a pointer to it. The number of
        // options sets the highest index that a stored value can restore to.
        auto dropdown = [&](const char* name, std::vector<std::string> options) {
            auto& added = world.CreateObject(name, &object).AddComponent<engine::Dropdown>();
            added.AddOptions(options);
            return &added;
        };
        made.align = &world.CreateObject("Align", &object).AddComponent<engine::Button>();
        made.effect = dropdown("Effect", {"none", "foot down", "heel and toe", "heel", "toe"});
        made.mirror = dropdown("Mirror", {"auto", "front", "back", "follow front", "follow back"});
        made.ray = dropdown("Ray", {"while grip", "always"});
        made.panel = &object.AddComponent<UIDisplaySetting>();
        made.panel->btnAlignGround = made.align;
        made.panel->dropdownSteppingEffect = made.effect;
        made.panel->dropdownMirror = made.mirror;
        made.panel->dropdownInterationRay = made.ray;
        made.panel->player = made.player;
    };
    scene.Build();
    return made;
}

TEST(UIDisplaySetting, StartRestoresClampedIndexesAndChangesApplyWithoutSaving) {
    BodyTrackingSceneFixture scene(false);
    // Index 9 is past the five stepping effects, so it restores as 4. The other two indexes fit
    // their lists and restore unchanged.
    const std::string stored = R"({"steppingEffect":9,"cameraStandMode":2,"interactionRayMode":0})";
    scene.store.Store(stored);
    Panel ui = AddPanel(scene);
    scene.StartPlaying();
    EXPECT_EQ(ui.effect->value(), 4) << "an index past the options lands on the last one";
    EXPECT_EQ(ui.mirror->value(), 2);
    EXPECT_EQ(ui.ray->value(), 0);

    LogCapture log;
    ui.effect->Pick(3);
    EXPECT_EQ(scene.prefs().steppingEffect, 3);
    // The choice lands in two places, the settings and a static of BodyTrackingManager. The step
    // below shows that the running game follows it.
    EXPECT_EQ(BodyTrackingManager::SteppingEffectType, 3);
    EXPECT_TRUE(log.Has(LogLevel::Info, "UIDisplaySetting.OnSteppingEffectChanged: value = 3"));
    // The next step already follows the new kind: heel only.
    scene.SetBits(1 | 4, 0);
    scene.world->Frame();
    // Entry 3 of the effect list is the heel, so the step gives one heel effect and no toe effect.
    EXPECT_EQ(scene.Count("LeftHeelFx"), 1u);
    EXPECT_EQ(scene.Count("LeftToeFx"), 0u);

    ui.mirror->Pick(4);
    EXPECT_EQ(scene.prefs().cameraStandMode, 4);
    EXPECT_EQ(ui.cameras->curCameraStandMode(), CameraStandMode::FollowingBack);
    EXPECT_TRUE(log.Has(LogLevel::Info, "UIDisplaySetting.OnMirrorChanged: value = 4"));

    ui.ray->Pick(1);
    EXPECT_EQ(scene.prefs().interactionRayMode, 1);
    EXPECT_EQ(ui.player->curRayMode(), 1);
    EXPECT_TRUE(log.Has(LogLevel::Info, "UIDisplaySetting.OnInterationRayChanged: value = 1"));

    // Read just before the click because the check is relative: aligning lowers the origin by 0.25
    // in this scene.
    const float before = scene.origin->transform().localPosition().y;
    ui.align->Click();
    EXPECT_NEAR(scene.origin->transform().localPosition().y, before - 0.25f, 1e-6f);
    EXPECT_EQ(scene.store.StoredDocument(), stored);
}

TEST(UIDisplaySetting, MissingPartnersAreReportedAndTheSettingStillStored) {
    BodyTrackingSceneFixture scene(false);
    Panel ui = AddPanel(scene);
    scene.world->Frame();
    // The partners go after a first frame, so the panel has already run with them and now has to
    // cope with references whose objects are gone.
    scene.w().DestroyImmediate(ui.cameras->gameObject());
    scene.w().DestroyImmediate(ui.player->gameObject());
    scene.w().DestroyImmediate(scene.manager->gameObject());
    LogCapture log;
    ui.mirror->Pick(1);
    ui.ray->Pick(0);
    ui.align->Click();
    EXPECT_EQ(scene.prefs().cameraStandMode, 1);
    EXPECT_EQ(scene.prefs().interactionRayMode, 0);
    // Three actions without their partner give three errors in all, yet the mirror and ray choices
    // were kept.
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 3u);
}

}  // namespace
}  // namespace teleop
