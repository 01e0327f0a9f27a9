/*
 * Checks when the player shows the two hand rays: in one mode a ray shows while its own grip is
 * held, in the other both always show. Each test builds a scene whose stored mode is read as the
 * player starts, then presses grips or switches mode and reads the line visuals. The handler count
 * on each grip shows whether the player is still subscribed, which catches doubled or leftover
 * handlers that visibility alone could miss.
 */
#include "shell/panels/player.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/settings_store.hpp"
#include "engine/render/line_renderer.hpp"
#include "engine/xr/input_action.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop::test {
namespace {

// Two rays with their line visuals and two grip actions, the stored ray mode set
// before the player starts.
struct RayScene {
    explicit RayScene(int storedMode)
        : store(std::filesystem::path(::testing::TempDir()) / "player_test_settings.json") {
        PlayerPrefManager::UseStore(&store);
        // The mode has to be in the settings before the player becomes active, because the player
        // takes its first mode from there.
        PlayerPrefManager::Instance()->PlayerPrefData.interactionRayMode = storedMode;
        engine::World& w = world.world();
        engine::SceneObject& left = w.CreateObject("LeftHandRay");
        leftLine = &left.AddComponent<engine::LineRenderer>();
        engine::SceneObject& right = w.CreateObject("RightHandRay");
        rightLine = &right.AddComponent<engine::LineRenderer>();
        engine::SceneObject& object = w.CreateObject("Player");
        // Kept inactive while the fields are assigned, so that the player does not start with its
        // rays and grips still null.
        object.SetActive(false);
        player = &object.AddComponent<Player>();
        player->leftHandRay = &left;
        player->rightHandRay = &right;
        player->leftGrip = &leftGrip;
        player->rightGrip = &rightGrip;
        object.SetActive(true);
        world.Frame();
    }
    // Runs before the members are destroyed, so PlayerPrefManager is detached from the store while
    // the store still exists.
    ~RayScene() { PlayerPrefManager::UseStore(nullptr); }

    std::vector<bool> Shown() const { return {leftLine->enabled(), rightLine->enabled()}; }

    // Outlive the world, as the controller service does.
    engine::xr::InputAction leftGrip;
    engine::xr::InputAction rightGrip;
    engine::SettingsStore store;
    engine::TestWorld world;
    engine::LineRenderer* leftLine = nullptr;
    engine::LineRenderer* rightLine = nullptr;
    Player* player = nullptr;
};

// Index 0 is the left ray and index 1 the right, as Shown() returns them.
const std::vector<bool> kBoth{true, true};
const std::vector<bool> kNone{false, false};
const std::vector<bool> kLeftOnly{true, false};

TEST(PlayerRays, StoredGripModeShowsAHandsRayOnlyWhileItsGripIsHeld) {
    RayScene scene(Player::kRayWhileGrip);
    EXPECT_EQ(scene.player->curRayMode(), 0);
    EXPECT_EQ(scene.Shown(), kNone);
    scene.leftGrip.SetPressed(true);
    EXPECT_EQ(scene.Shown(), kLeftOnly);
    scene.leftGrip.SetPressed(false);
    EXPECT_EQ(scene.Shown(), kNone);
    scene.rightGrip.SetPressed(true);
    EXPECT_EQ(scene.Shown(), (std::vector<bool>{false, true}));
}

TEST(PlayerRays, StoredAlwaysModeShowsBothAndIgnoresTheGrips) {
    RayScene scene(Player::kRayAlways);
    EXPECT_EQ(scene.Shown(), kBoth);
    scene.leftGrip.SetPressed(true);
    scene.leftGrip.SetPressed(false);
    EXPECT_EQ(scene.Shown(), kBoth);
    // In this mode the player does not subscribe to the grips at all, rather than subscribing and
    // ignoring the events.
    EXPECT_EQ(scene.leftGrip.HandlerCount(), 0u);
}

// Modes applied at run time after a start in grip mode, then both grips pressed and
// released: what shows, and whether the grips still drive the rays.
struct ModeRun {
    const char* name;
    std::vector<int> modes;
    std::vector<bool> afterRelease;
    std::size_t handlersPerGrip;
    int recorded;
};

// GoogleTest finds this overload by argument lookup and prints the run's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ModeRun& run, std::ostream* out) {
    *out << run.name;
}

class PlayerModeRuns : public ::testing::TestWithParam<ModeRun> {};

TEST_P(PlayerModeRuns, ApplyInOrder) {
    RayScene scene(Player::kRayWhileGrip);
    // The scene already started in grip mode, so a first mode of 0 is a repeat, not a change.
    for (int mode : GetParam().modes) scene.player->UpdateInteractionRay(mode);
    scene.leftGrip.SetPressed(true);
    scene.rightGrip.SetPressed(true);
    scene.leftGrip.SetPressed(false);
    scene.rightGrip.SetPressed(false);
    EXPECT_EQ(scene.Shown(), GetParam().afterRelease);
    EXPECT_EQ(scene.leftGrip.HandlerCount(), GetParam().handlersPerGrip);
    EXPECT_EQ(scene.rightGrip.HandlerCount(), GetParam().handlersPerGrip);
    EXPECT_EQ(scene.player->curRayMode(), GetParam().recorded);
}

// Two handlers per grip is the full subscription. In the run {0, 0} the count must stay 2, not
// grow to 4 or 6, and in {0, 0, 1} it must drop to 0, which fails if a repeated grip mode
// subscribed again and only one set was removed.
INSTANTIATE_TEST_SUITE_P(Runs, PlayerModeRuns,
                         ::testing::Values(ModeRun{"GripThenAlways", {1}, kBoth, 0, 1},
                                           ModeRun{"GripTwiceThenAlways", {0, 0, 1}, kBoth, 0, 1},
                                           ModeRun{"GripTwiceStaysGrip", {0, 0}, kNone, 2, 0},
                                           // An unknown mode changes nothing but is recorded.
                                           ModeRun{"UnknownKeepsGrip", {7}, kNone, 2, 7},
                                           ModeRun{"UnknownThenAlways", {7, 1}, kBoth, 0, 1},
                                           ModeRun{"AlwaysThenGrip", {1, 0}, kNone, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerRays, ADestroyedPlayerLeavesTheGripsAlone) {
    RayScene scene(Player::kRayWhileGrip);
    ASSERT_EQ(scene.leftGrip.HandlerCount(), 2u);
    // The rays are separate objects, not children of the player, so their lines can still be read
    // after this. The grips outlive the player, and a handler left on them would call into a
    // destroyed object.
    scene.world->DestroyImmediate(scene.player->gameObject());
    EXPECT_EQ(scene.leftGrip.HandlerCount(), 0u);
    EXPECT_EQ(scene.rightGrip.HandlerCount(), 0u);
    scene.leftGrip.SetPressed(true);
    EXPECT_EQ(scene.Shown(), kNone);
}

}  // namespace
}  // namespace teleop::test
