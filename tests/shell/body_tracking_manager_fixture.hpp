/*
 * Builds a complete scene around BodyTrackingManager on fake services and offers the steps that
 * tests share for driving it. Construction installs the fakes and then, unless told otherwise,
 * builds and wires the scene; StartPlaying takes it from there to the playing state. From then on
 * a test sets ankle bits, runs a frame and counts the effect copies by name. The fakes and scene
 * objects are exposed as members, so a test can change an input or read a result at any point.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/test_world.hpp"
#include "engine/media/audio_clip.hpp"
#include "engine/media/audio_source.hpp"
#include "engine/media/particle_system.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/slider.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/fake_account.hpp"
#include "engine/xr/sim/fake_body_tracking.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "engine/xr/sim/sim_display.hpp"
#include "link/body_tracker_sampler.hpp"
#include "shell/audio/audio_manager.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/common/auto_destroy.hpp"
#include "shell/startup/ui_startup.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "tests/shell/player_pref_manager_fixture.hpp"

namespace teleop {

// A small full-body scene on the manual clock: the controller with its start menu, an
// avatar whose sampler carries only the four foot bones (flat under the avatar, so
// their heights are what the test sets), an origin, the mini game, the audio manager
// and effect templates that name their copies. The services are fakes.
struct BodyTrackingSceneFixture {
    // The toes differ by 2 cm, so a start foot height of 0.30 can only have come from the left
    // one.
    static constexpr float kLeftToeHeight = 0.30f;
    static constexpr float kRightToeHeight = 0.32f;

    // build: false leaves the scene to the test (call Build() itself).
    explicit BodyTrackingSceneFixture(bool build = true) {
        tracking = std::make_shared<engine::xr::sim::FakeBodyTracking>();
        account = std::make_shared<engine::xr::sim::FakeAccount>();
        controllers = std::make_shared<engine::xr::sim::SimControllers>(
            engine::xr::sim::SimControllers::Motion::Still);
        display = std::make_shared<engine::xr::sim::SimDisplay>();
        // The services must be in place before Build: the manager already uses the display and the
        // account while it is being created.
        engine::xr::Services::Install(tracking);
        engine::xr::Services::Install(account);
        engine::xr::Services::Install(controllers);
        engine::xr::Services::Install(display);
        // Valid rotations: the sampler turns the bones by them.
        for (auto& joint : tracking->joints()) joint.localPose.rotQw = 1.0;
        if (build) Build();
    }
    ~BodyTrackingSceneFixture() {
        // The world goes first, while the services still exist, because the manager removes its
        // step handler from the tracking service when it is destroyed. Left to member destruction,
        // the world would end after Services::Reset().
        world.reset();
        engine::xr::Services::Reset();
    }
    BodyTrackingSceneFixture(const BodyTrackingSceneFixture&) = delete;
    BodyTrackingSceneFixture& operator=(const BodyTrackingSceneFixture&) = delete;

    engine::World& w() { return world->world(); }

    static engine::Template Effect(const std::string& name, bool autoDestroy = false) {
        return engine::Template{name, [autoDestroy](engine::SceneObject& root) {
                                    engine::World& world = root.world();
                                    // The particle system sits on a child, so tests have to search
                                    // the copy's children for it. AutoDestroy goes on the root, so
                                    // that the whole copy disappears and not just the particles.
                                    auto& child = world.CreateObject("Particles", &root);
                                    child.AddComponent<engine::ParticleSystem>();
                                    if (autoDestroy) root.AddComponent<AutoDestroy>();
                                }};
    }
    static engine::Template Sound(const std::string& name) {
        return engine::Template{name, [](engine::SceneObject& root) {
                                    auto& source = root.AddComponent<engine::AudioSource>();
                                    // AudioManager removes a played copy once its clip has ended,
                                    // so counts of sound copies hold for half a second of world
                                    // time.
                                    source.clip = engine::AudioClip::Create("step", 0.5f);
                                }};
    }

    void Build() {
        // Components are added and wired inside this callback, before Awake runs, so the manager
        // finds its fields filled when it wakes.
        w().Build([this] {
            engine::World& world = w();
            origin = &world.CreateObject("XR Origin");

            avatar = &world.CreateObject("Avatar");
            sampler = &avatar->AddComponent<BodyTrackerSampler>();
            // The numbers index both the sampler's bone list and the fake's joints: 7 and 8 are
            // the left and right ankle, 10 and 11 the left and right toe. The avatar is not a
            // child of the origin, so moving the origin leaves these heights unchanged.
            const std::pair<int, glm::vec3> bones[] = {{7, {-0.1f, 0.38f, 0.0f}},
                                                       {8, {0.1f, 0.40f, 0.0f}},
                                                       {10, {-0.1f, kLeftToeHeight, 0.13f}},
                                                       {11, {0.1f, kRightToeHeight, 0.13f}}};
            for (const auto& [index, position] : bones) {
                auto& bone = world.CreateObject("Bone" + std::to_string(index), avatar);
                bone.transform().setLocalPosition(position);
                sampler->BonesList[static_cast<std::size_t>(index)] = &bone.transform();
            }

            menu = &world.CreateObject("StartMenu");
            startup = &menu->AddComponent<UIStartup>();
            startup->startMenu = menu;
            continueButton = &world.CreateObject("Continue", menu).AddComponent<engine::Button>();
            startup->btnContinue = continueButton;
            startupMode = &world.CreateObject("Mode", menu).AddComponent<engine::Dropdown>();
            startupMode->AddOptions({"low", "high"});
            startup->dropdownMode = startupMode;
            startupHeight = &world.CreateObject("Height", menu).AddComponent<engine::Slider>();
            startupHeight->setMinValue(100.0f);
            startupHeight->setMaxValue(250.0f);
            startup->sliderHeight = startupHeight;
            startupHeightText =
                &world.CreateObject("HeightText", menu).AddComponent<engine::Label>();
            startup->textHeightValue = startupHeightText;
            rayHint = &world.CreateObject("RayHint", menu).AddComponent<engine::Label>();
            startup->textRayHint = rayHint;

            game = &world.CreateObject("DancePads").AddComponent<DancePadsManager>();
            gameCanvas = &world.CreateObject("GameCanvas");
            recorder = &world.CreateObject("Recorder");

            // No music source, bank or pool template is set: the step sounds are passed as
            // templates and need none of them.
            audio = &world.CreateObject("Audio").AddComponent<AudioManager>();

            auto& object = world.CreateObject("BodyTrackingManager");
            // Added after the objects it refers to. They are all still active at this point;
            // hiding the avatar, canvas, recorder and game is the manager's own work.
            manager = &object.AddComponent<BodyTrackingManager>();
            manager->startCanvas = startup;
            manager->DancePadManager = game;
            manager->RecorderUI = recorder;
            manager->gameCanvas = gameCanvas;
            manager->XROrigin = origin;
            manager->Avatar = avatar;
            // Each template has its own name, so Count() can tell which foot and which part of it
            // produced a copy.
            manager->stepOnLeftHeelEffect = Effect("LeftHeelFx");
            manager->stepOnHeelEffect = Effect("RightHeelFx");
            manager->stepOnLeftToeEffect = Effect("LeftToeFx");
            manager->stepOnToeEffect = Effect("RightToeFx");
            manager->stepOnLeftEffect = Effect("LeftDownFx");
            manager->stepOnRightEffect = Effect("RightDownFx");
            manager->stepOnHeelSFX = Sound("HeelSfx");
            manager->stepOnToeSFX = Sound("ToeSfx");
            // Runs last, when the pointers above are set. A hook assigned after default
            // construction would come too late, so a test that uses it passes build = false and
            // calls Build() itself.
            if (extraBuild) extraBuild();
        });
    }

    // Calibrated trackers at start; the sports profile answers with `stature`.
    void StartPlaying(std::int32_t stature = 175) {
        // Both values must be set before the first frame, because the tracker check in it decides
        // between the start menu and the profile request.
        tracking->SetCalibrationState(1);
        tracking->SetConnectedTrackers(2);
        world->Frame();  // Start: tracker check, profile request
        // Needs the request made in the frame before. The answer only brings the manager to
        // CALIBRATED; the avatar is shown and aligned at the end of the next frame.
        account->CompleteSportsProfile(stature);
        world->Frame();  // end of frame: aligned, playing
    }

    // The ankles' bits as the sampler reads them next frame.
    void SetBits(std::uint32_t left, std::uint32_t right) {
        // The bits stay until they are overwritten, so a foot left down remains down over any
        // number of later frames and causes no new step.
        tracking->joints()[7].action = left;
        tracking->joints()[8].action = right;
    }

    // Live copies whose root is named `name`.
    std::size_t Count(const std::string& name) {
        std::size_t count = 0;
        for (engine::SceneObject* object : w().AllObjects()) {
            // Effect copies stand at the top level, so the parent test keeps out children such as
            // "Particles". A stopped effect still counts until it is destroyed.
            if (object->name() == name && object->parent() == nullptr) ++count;
        }
        return count;
    }

    // Refers to the singleton's live data and does not read `store` again, so a height changed by
    // the manager shows at once.
    PlayerPrefData& prefs() { return PlayerPrefManager::Instance()->PlayerPrefData; }

    // Runs inside Build, before Awake: more scene objects for the test.
    std::function<void()> extraBuild;

    // Declared first so that it outlives the world. The world is held by a unique_ptr so that the
    // destructor can end it early.
    PlayerPrefStoreFixture store;
    std::unique_ptr<engine::TestWorld> world = std::make_unique<engine::TestWorld>();
    std::shared_ptr<engine::xr::sim::FakeBodyTracking> tracking;
    std::shared_ptr<engine::xr::sim::FakeAccount> account;
    std::shared_ptr<engine::xr::sim::SimControllers> controllers;
    std::shared_ptr<engine::xr::sim::SimDisplay> display;

    // The world owns these objects. The pointers are null until Build() has run, and they dangle
    // once a test destroys the object behind them.
    engine::SceneObject* origin = nullptr;
    engine::SceneObject* avatar = nullptr;
    BodyTrackerSampler* sampler = nullptr;
    engine::SceneObject* menu = nullptr;
    UIStartup* startup = nullptr;
    engine::Button* continueButton = nullptr;
    engine::Dropdown* startupMode = nullptr;
    engine::Slider* startupHeight = nullptr;
    engine::Label* startupHeightText = nullptr;
    engine::Label* rayHint = nullptr;
    DancePadsManager* game = nullptr;
    engine::SceneObject* gameCanvas = nullptr;
    engine::SceneObject* recorder = nullptr;
    AudioManager* audio = nullptr;
    BodyTrackingManager* manager = nullptr;
};

}  // namespace teleop
