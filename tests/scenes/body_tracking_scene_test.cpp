/*
 * Loads the body tracking scene into a test world with a simulated walking operator and checks its
 * references, skeleton, foot contact, scene switching, recorder and stepping game. Each test
 * builds a SceneFixture inside InPrivateNetwork, finds components by type, advances the world by
 * frames or simulated seconds and then reads their state. Poses come from the simulated tracking
 * on the world's clock, so steps and scores depend on how long the world has run. Tests that
 * record or start the stepping game create a PlayerPrefStoreFixture before the scene loads.
 */
#include "scenes/body_tracking_scene.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/quad_height_resizer.hpp"
#include "camera/shared_data_manager.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/image.hpp"
#include "engine/ui/label.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/walking_operator.hpp"
#include "link/body_tracker_joint.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/collision_ground_detector.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "panels/weight_setting.hpp"
#include "scenes/scene_registry.hpp"
#include "shell/audio/audio_manager.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/cameras/camera_manager.hpp"
#include "shell/cameras/camera_recorder.hpp"
#include "shell/cameras/ui_recorder.hpp"
#include "shell/panels/player.hpp"
#include "shell/settings/player_pref_manager.hpp"
#include "shell/settings/ui_audio_setting.hpp"
#include "shell/settings/ui_body_tracker_setting.hpp"
#include "shell/settings/ui_display_setting.hpp"
#include "shell/startup/set_up.hpp"
#include "shell/startup/ui_startup.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pad_ui_manager.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "tests/scenes/scene_test_support.hpp"
#include "tests/shell/player_pref_manager_fixture.hpp"

namespace teleop::scenes {
namespace {

// The full-body scene in a test world whose body tracking walks on the world's clock.
// Runs inside a private network namespace: the scene binds the fixed ports.
struct SceneFixture {
    // The order matters: tracking, the scene registry and the shared data manager are set up
    // before the load, so the scene's objects find them when they come to life. The single frame
    // at the end gives the components their first update, so a test starts from a scene that is
    // already running.
    SceneFixture() {
        tracking = testing::InstallWalkingOperator(world);
        RegisterScenes(world.world());
        LaunchSharedDataManager();
        world->LoadSceneImmediate(kBodyTrackingScene);
        world.Frame();
    }
    ~SceneFixture() {
        // The world quits while the services are still installed, so objects going away can still
        // use them. The reset then clears the shared service state, so the next fixture does not
        // meet this one's tracking.
        world->Quit();
        engine::xr::Services::Reset();
    }

    template <class T>
    T* Find() {
        // The argument makes the search include inactive objects. The recorder test relies on it,
        // since it finds its panel while that object is switched off, and the menu test relies on
        // it to show that a component is gone and not just hidden.
        return world->FindObjectOfType<T>(true);
    }

    engine::TestWorld world;
    std::shared_ptr<engine::xr::sim::SimBodyTracking> tracking;
};

using testing::InPrivateNetwork;

TEST(BodyTrackingScene, SetsEveryReferenceThePanelsExpect) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* server = scene.Find<UIRobotServer>();
        auto* functions = scene.Find<UIFunctionSetting>();
        auto* weights = scene.Find<WeightSetting>();
        auto* diagnosis = scene.Find<DiagnosisManager>();
        auto* bars = scene.Find<EnergyBarManager>();
        auto* loading = scene.Find<CubeLoading>();
        auto* ground = scene.Find<CollisionGroundDetector>();
        auto* sampler = scene.Find<BodyTrackerSampler>();
        auto* ping = scene.Find<PingColorMonitor>();
        auto* view = scene.Find<WebRTCCamerView>();
        // Guards the dereferences in the table below. The assertion returns from the lambda only,
        // so the fixture's destructor still runs and quits the world.
        ASSERT_TRUE(server && functions && weights && diagnosis && bars && loading && ground &&
                    sampler && ping && view);

        // Each row pairs a name for the failure message with a check. Rows that compare pointers
        // demand the very component found above, while the bool rows demand only that something is
        // set. Nested lookups test the outer reference first, so an unset one gives a failed row
        // instead of a null dereference. The foot boxes 10 and 11 are the left and right foot in
        // the role order that the avatar test lists.
        const std::vector<std::pair<const char*, bool>> references = {
            {"server.robotListDropdown", bool(server->robotListDropdown)},
            {"server.connectButton", bool(server->connectButton)},
            {"server.teleportButton", bool(server->teleportButton)},
            {"server.connectButtonText", bool(server->connectButtonText)},
            {"server.teleportButtonText", bool(server->teleportButtonText)},
            {"server.pingColorMonitor", server->pingColorMonitor.get() == ping},
            {"server.energyBarManager", server->energyBarManager.get() == bars},
            {"server.bodyTrackerSampler", server->bodyTrackerSampler.get() == sampler},
            {"functions.SwitchScene", bool(functions->SwitchScene)},
            {"functions.SwitchMode", bool(functions->SwitchMode)},
            {"functions.Diagnose", bool(functions->Diagnose)},
            {"functions.loadingAnimation", functions->loadingAnimation.get() == loading},
            {"functions.diagnosisManager", functions->diagnosisManager.get() == diagnosis},
            {"weights.GetSettingsButton", bool(weights->GetSettingsButton)},
            {"weights.SendDataButton", bool(weights->SendDataButton)},
            {"weights.loadingAnimation", weights->loadingAnimation.get() == loading},
            {"weights.DropdownConfig", bool(weights->DropdownConfig)},
            {"weights.WeightInput", bool(weights->WeightInput)},
            {"weights.ForceXInput", bool(weights->ForceXInput)},
            {"weights.ForceYInput", bool(weights->ForceYInput)},
            {"weights.ForceZInput", bool(weights->ForceZInput)},
            {"diagnosis.progressController", bool(diagnosis->progressController)},
            {"diagnosis.progressText", bool(diagnosis->progressText)},
            {"diagnosis.stopButton", bool(diagnosis->stopButton)},
            {"diagnosis.successPanel", bool(diagnosis->successPanel)},
            {"diagnosis.confirmButton", bool(diagnosis->confirmButton)},
            {"diagnosis.biasCalibText", bool(diagnosis->biasCalibText)},
            {"diagnosis.timeDelayCalibText", bool(diagnosis->timeDelayCalibText)},
            {"diagnosis.bandwidthText", bool(diagnosis->bandwidthText)},
            {"diagnosis.meanCoherenceText", bool(diagnosis->meanCoherenceText)},
            {"diagnosis.failedPanel", bool(diagnosis->failedPanel)},
            {"diagnosis.failedText", bool(diagnosis->failedText)},
            {"diagnosis.failedConfirmButton", bool(diagnosis->failedConfirmButton)},
            // The ring copies its image's material when it first shows.
            {"diagnosis.ring image has a material",
             diagnosis->progressController &&
                 diagnosis->progressController->GetComponent<engine::Image>() != nullptr &&
                 diagnosis->progressController->GetComponent<engine::Image>()->material},
            {"bars.energyBarPrefab", bool(bars->energyBarPrefab)},
            {"bars.loadingAnimation", bars->loadingAnimation.get() == loading},
            {"bars.diagnosisManager", bars->diagnosisManager.get() == diagnosis},
            {"loading.cubeTransform", bool(loading->cubeTransform)},
            {"loading.loadingText", bool(loading->loadingText)},
            {"loading.cubeRenderer", bool(loading->cubeRenderer)},
            {"loading starts hidden", !loading->IsVisible()},
            {"ground.ground", bool(ground->ground)},
            {"ground.bodyTrackerSampler", ground->bodyTrackerSampler.get() == sampler},
            {"ground.footCollisionCubePrefab", bool(ground->footCollisionCubePrefab)},
            {"ground.left box", ground->FootCollisionCube(10) != nullptr},
            {"ground.right box", ground->FootCollisionCube(11) != nullptr},
            {"sampler.bonesParent", bool(sampler->bonesParent)},
            {"sampler.BodyBonePrefab", bool(sampler->BodyBonePrefab)},
            {"sampler.calibrated", sampler->isCalibrated()},
            {"ping.pingText", bool(ping->pingText)},
            {"ping has a renderer", ping->GetComponent<engine::Renderer>() != nullptr},
            {"view.videoRenderer", bool(view->videoRenderer)},
            {"view.controllers", view->controllers != nullptr},
            {"quad resizer on the video quad",
             view->videoRenderer &&
                 view->videoRenderer->GetComponent<QuadHeightResizer>() != nullptr},
        };
        // Expects rather than asserts, so one run reports every missing reference.
        for (const auto& [name, set] : references) EXPECT_TRUE(set) << name;

        // The connection panel's labels show the disconnected texts from the start.
        EXPECT_EQ(server->connectButtonText->text(), UIRobotServer::kConnectText);
        EXPECT_EQ(server->teleportButtonText->text(), UIRobotServer::kTeleportText);
        // Every bar was built from the template with its fill and label.
        ASSERT_EQ(bars->energyBars.size(), std::size_t(EnergyBarManager::BAR_COUNT));
        // A slot may be empty, so each one is asserted before its fields are read.
        for (const auto& bar : bars->energyBars) {
            ASSERT_TRUE(bar.has_value());
            EXPECT_TRUE(bar->fillImage);
            EXPECT_TRUE(bar->valueText);
        }
    });
}

// The scene builds the overlay hidden, so it first initialises at the first Show();
// its label must then show the scene's loading text.
TEST(BodyTrackingScene, LoadingOverlayShowsItsTextOnTheFirstShow) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* loading = scene.Find<CubeLoading>();
        ASSERT_TRUE(loading && loading->loadingText);
        // The case depends on this: an overlay that was already visible would have initialised
        // earlier, and Show() would no longer be the first one.
        ASSERT_FALSE(loading->IsVisible());
        loading->Show();
        // The label is read only after a whole frame, so an initialisation that runs late and
        // overwrites the text is caught as well.
        scene.world.Frame();
        EXPECT_EQ(loading->loadingText->text(), "加载中...");
    });
}

TEST(BodyTrackingScene, AvatarCarriesTheTwentyFourBonesInRoleOrder) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* sampler = scene.Find<BodyTrackerSampler>();
        ASSERT_NE(sampler, nullptr);
        // Must hold before the loops below, which index the list up to this count.
        ASSERT_EQ(sampler->BonesList.size(), kTrackerJointCount);
        // The position in this array is the role number: LeftAnkle is 7 and LeftFoot is 10. Adding
        // or moving a name shifts the number of every bone after it.
        const char* names[] = {
            "Pelvis",    "LeftHip",    "RightHip",    "Spine1",     "LeftKnee",     "RightKnee",
            "Spine2",    "LeftAnkle",  "RightAnkle",  "Spine3",     "LeftFoot",     "RightFoot",
            "Neck",      "LeftCollar", "RightCollar", "Head",       "LeftShoulder", "RightShoulder",
            "LeftElbow", "RightElbow", "LeftWrist",   "RightWrist", "LeftHand",     "RightHand"};
        // One index has to select the bone, its role and the tracked joint. If two bones were
        // swapped, one limb would be posed with another limb's data, so the name and the role are
        // both checked against the position.
        for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
            engine::Transform* bone = sampler->BonesList[i].get();
            ASSERT_NE(bone, nullptr) << i;
            EXPECT_EQ(bone->gameObject().name(), names[i]);
            auto* joint = bone->gameObject().GetComponent<BodyTrackerJoint>();
            ASSERT_NE(joint, nullptr) << i;
            EXPECT_EQ(static_cast<std::size_t>(joint->bodyTrackerRole), i);
            EXPECT_NE(sampler->MainCube(static_cast<int>(i)), nullptr) << i;
        }
        // Bone 0 is the skeleton's root: every other bone hangs below it.
        engine::Transform& root = *sampler->BonesList[0];
        // Starts at 1 because bone 0 is the root that the others are compared with.
        for (std::size_t i = 1; i < kTrackerJointCount; ++i) {
            EXPECT_TRUE(sampler->BonesList[i]->IsChildOf(root)) << names[i];
        }
        // Each index listed as a foot joint must have a material of its own to give out.
        for (int foot : BodyTrackerSampler::FOOT_JOINT_INDICES) {
            EXPECT_NE(sampler->FootMaterial(foot), nullptr) << foot;
        }
    });
}

// The skeleton's lengths match the tracking: posed only by the joint rotations and the
// pelvis position, every bone lands where the service puts its joint.
TEST(BodyTrackingScene, PosedBonesLandOnTheTrackedJoints) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* sampler = scene.Find<BodyTrackerSampler>();
        ASSERT_NE(sampler, nullptr);
        // These are times on the world's clock and must rise, because the world only runs forward.
        // They sample the walk at three different poses, so a skeleton that fits in just one of
        // them fails.
        for (double t : {0.3, 1.1, 2.45}) {
            // RunFor takes a duration, so the time already passed is subtracted: from about 0.3 to
            // 1.1 it runs about 0.8 seconds. The fixture's own first frame is allowed for in the
            // same way.
            scene.world.RunFor(t - scene.world.clock().Now());
            const TrackerJointArray& joints = sampler->bodyTrackerResult();
            for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
                const glm::vec3 bone = sampler->BonesList[i]->position();
                const glm::vec3 joint = BodyTrackerSampler::GetPosition(joints[i]);
                // An error in one bone's length carries on down the chain: a wrong thigh also
                // moves the knee, ankle and foot. The first joint reported for a limb is therefore
                // the one to look at. The tolerance of 0.01 leaves room for rounding but not for a
                // wrong length.
                EXPECT_LT(glm::length(bone - joint), 0.01f)
                    << "joint " << i << " at t=" << t << ": bone (" << bone.x << ", " << bone.y
                    << ", " << bone.z << "), tracked (" << joint.x << ", " << joint.y << ", "
                    << joint.z << ")";
            }
        }
    });
}

// The ground's collider lies so that a resting foot box touches it and a lifted one
// leaves it: walking in place makes each foot leave the ground and come back.
TEST(BodyTrackingScene, WalkingLiftsAndGroundsEachFoot) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* ground = scene.Find<CollisionGroundDetector>();
        ASSERT_NE(ground, nullptr);
        // Counts are kept for each foot, so one foot that steps well cannot cover for another that
        // never moves.
        struct Seen {
            int lifted = 0, grounded = 0;
        } left, right;
        ground->OnFootStateChanged.AddListener([&](FootType foot, FootState state) {
            Seen& seen = foot == FootType::Left ? left : right;
            (state == FootState::InAir ? seen.lifted : seen.grounded) += 1;
        });
        // Four simulated seconds must hold at least two lifts and two landings of each foot. A
        // foot that rose once and stayed up would leave lifted at 1 and fail. The counts are lower
        // bounds, so they do not depend on the exact pace of the walk.
        scene.world.RunFor(4.0);
        EXPECT_GE(left.lifted, 2);
        EXPECT_GE(left.grounded, 2);
        EXPECT_GE(right.lifted, 2);
        EXPECT_GE(right.grounded, 2);
    });
}

// The function panel's scene button opens the menu, whose full-body button comes back.
TEST(BodyTrackingScene, SceneButtonOpensTheMenuAndTheMenuComesBack) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* functions = scene.Find<UIFunctionSetting>();
        ASSERT_NE(functions, nullptr);
        functions->SwitchScene->Click();
        // The switch is expected within a single frame after the click.
        scene.world.Frame();
        ASSERT_NE(scene.world->activeScene(), nullptr);
        EXPECT_EQ(scene.world->activeScene()->name(), kSetupScene);
        // The search includes inactive objects, so a null result means that the old scene's
        // components are gone. The pointer held in functions belongs to that scene and must not be
        // used from here on, which is why the menu is looked up anew.
        EXPECT_EQ(scene.Find<UIRobotServer>(), nullptr);
        EXPECT_EQ(scene.Find<UIFunctionSetting>(), nullptr);
        // The shared camera holder outlives the scene.
        EXPECT_NE(SharedDataManager::Instance(), nullptr);

        scene.world.Frame();  // the menu starts: its buttons are connected
        auto* menu = scene.Find<teleop::SetUp>();
        ASSERT_TRUE(menu && menu->fullBodyTrackingButton);
        menu->fullBodyTrackingButton->Click();
        // The way back gets a whole second rather than one frame, so it may take several frames to
        // finish.
        scene.world.RunFor(1.0);
        EXPECT_EQ(scene.world->activeScene()->name(), kBodyTrackingScene);
        EXPECT_NE(scene.Find<UIRobotServer>(), nullptr);
    });
}

}  // namespace
}  // namespace teleop::scenes

namespace teleop::scenes {
namespace {

TEST(BodyTrackingScene, ShellIsWiredAndCalibratedTrackersReachPlaying) {
    InPrivateNetwork([] {
        SceneFixture scene;
        auto* manager = scene.Find<BodyTrackingManager>();
        auto* startup = scene.Find<UIStartup>();
        auto* tracker = scene.Find<UIBodyTrackerSetting>();
        auto* display = scene.Find<UIDisplaySetting>();
        auto* audioPanel = scene.Find<UIAudioSetting>();
        auto* sampler = scene.Find<BodyTrackerSampler>();
        auto* game = scene.Find<DancePadsManager>();
        ASSERT_TRUE(manager && startup && tracker && display && audioPanel && sampler && game);
        // The shared instance has to be the manager in this scene, and not one left over from a
        // fixture before it.
        EXPECT_EQ(BodyTrackingManager::Instance(), manager);
        // Asserted before the table, because one of its rows dereferences the main camera.
        ASSERT_NE(engine::Camera::main(), nullptr);

        // Several rows join a group of references with a logical and, so a failure names the group
        // but not the member that is unset. The camera row shows that the main camera hangs below
        // the origin object, which means that moving the origin moves the view.
        const std::vector<std::pair<const char*, bool>> references = {
            {"manager.startCanvas", manager->startCanvas.get() == startup},
            {"manager.DancePadManager", manager->DancePadManager.get() == game},
            {"manager.RecorderUI", bool(manager->RecorderUI)},
            {"manager.gameCanvas", bool(manager->gameCanvas)},
            {"manager.Avatar", manager->Avatar.get() == &sampler->gameObject()},
            {"manager.XROrigin carries the camera",
             manager->XROrigin &&
                 engine::Camera::main()->transform().IsChildOf(manager->XROrigin->transform())},
            {"manager effects", manager->stepOnLeftHeelEffect && manager->stepOnHeelEffect &&
                                    manager->stepOnLeftToeEffect && manager->stepOnToeEffect &&
                                    manager->stepOnLeftEffect && manager->stepOnRightEffect},
            {"manager sounds", manager->stepOnHeelSFX && manager->stepOnToeSFX},
            {"startup widgets", startup->startMenu && startup->btnContinue &&
                                    startup->dropdownMode && startup->sliderHeight &&
                                    startup->textHeightValue && startup->textRayHint},
            {"tracker widgets", tracker->btnCalibration && tracker->dropdownMode &&
                                    tracker->sliderSensitivity && tracker->textSensitivityValue &&
                                    tracker->sliderHeight && tracker->textHeightValue},
            {"display widgets", display->btnAlignGround && display->dropdownSteppingEffect &&
                                    display->dropdownMirror && display->dropdownInterationRay &&
                                    display->player.get() == scene.Find<Player>()},
            {"audio toggle", bool(audioPanel->toggleMusic)},
            {"audio manager", AudioManager::Instance() != nullptr},
            {"camera manager", CameraManager::Instance() != nullptr},
            {"mini game holes", game->dancePadHoles.size() == 4},
        };
        for (const auto& [name, set] : references) EXPECT_TRUE(set) << name;

        // The simulated trackers are calibrated: the game starts without the menu.
        scene.world.RunFrames(3);
        // Reaching this state has to show in the objects as well: the menu is closed, while the
        // avatar, the game canvas and the pads are switched on. Checking the state alone would
        // miss a controller that changes it without switching them.
        EXPECT_EQ(manager->m_CurrentSceneState, BodyTrackingManager::SceneState::PLAYING);
        EXPECT_FALSE(startup->startMenu->activeSelf());
        EXPECT_TRUE(sampler->gameObject().activeInHierarchy());
        EXPECT_TRUE(manager->gameCanvas->activeSelf());
        EXPECT_TRUE(game->gameObject().activeSelf());
    });
}

// The recorder panel is the object the controller hides; shown, it records through the
// mirror's front camera.
TEST(BodyTrackingScene, RecorderPanelRecordsThroughTheMirrorCamera) {
    InPrivateNetwork([] {
        // Declared before the scene, so the preferences are in place when the scene loads and are
        // destroyed only after the world has quit. Swapping the two lines would break both.
        PlayerPrefStoreFixture prefs;  // automatic recording off
        SceneFixture scene;
        auto* manager = scene.Find<BodyTrackingManager>();
        auto* panel = scene.Find<UIRecorder>();
        ASSERT_TRUE(manager && panel && CameraManager::Instance());
        // The panel and the object the controller switches must be one and the same; otherwise the
        // controller would hide something else and leave the panel showing.
        EXPECT_EQ(&panel->gameObject(), manager->RecorderUI.get());
        EXPECT_FALSE(panel->gameObject().activeSelf());
        // Guards the widgets and the recorder that the rest of the test dereferences.
        ASSERT_TRUE(panel->toggleAutoRecording && panel->btnRecording && panel->textStatus &&
                    panel->cameraRecorder);
        CameraRecorder& recorder = *panel->cameraRecorder;
        ASSERT_TRUE(recorder.targetCamera);
        // Compares the objects and not the components: the recorder holds a camera, while the
        // manager holds the object that carries it.
        EXPECT_EQ(&recorder.targetCamera->gameObject(),
                  CameraManager::Instance()->frontCamera.get());

        // Created after the scene has loaded, so only lines logged from here on can satisfy the
        // check at the end.
        engine::LogCapture log;
        // The panel has been inactive since the load. Switching it on and running a frame lets it
        // set itself up, and only then is its status text checked.
        panel->gameObject().SetActive(true);
        scene.world.Frame();
        EXPECT_EQ(panel->textStatus->text(), UIRecorder::kStartText);
        // The recorder's object stays off until recording starts, and the click below has to
        // switch it on.
        EXPECT_FALSE(recorder.gameObject().activeSelf());
        panel->btnRecording->Click();
        // No frame runs between the click and these checks, so the click itself must start the
        // recording, wake the recorder's object and change the text.
        EXPECT_TRUE(recorder.IsRecording());
        EXPECT_TRUE(recorder.gameObject().activeSelf());
        EXPECT_EQ(panel->textStatus->text(), UIRecorder::kStopText);
        // The whole message is matched, so a change to its wording, the resolution or the camera
        // object's name fails here.
        EXPECT_TRUE(log.Has(engine::LogLevel::Info,
                            "CameraRecorder.StartRecording: resolution = 1280x720, camera = "
                            "FrontCamera"));
    });
}

// The foot bones carry what the pads test: a pad laid just under the resting left foot
// scores when the walking operator sets that foot down on it while its mole is out.
// Leaves the left pad alone in the game and puts it outward of the left foot (so that
// the right foot stays off it) with its top at the sole; none when there is no left pad.
DancePadHole* LeftPadUnderTheLeftFoot(DancePadsManager& game, BodyTrackerSampler& sampler) {
    // Stays null when no pad faces left, and the callers assert on that before they use the
    // result.
    DancePadHole* pad = nullptr;
    for (const auto& hole : game.dancePadHoles) {
        if (!hole) continue;
        if (hole->Direction() == DancePadHole::DirectionType::Left) {
            pad = hole.get();
        } else {
            // Switches off the whole object, so the other pads can neither score nor log while the
            // test runs.
            hole->gameObject().SetActive(false);
        }
    }
    if (pad == nullptr) return nullptr;
    // The foot may be in the air at this moment, so only its x and z are used. The height comes
    // from the operator's resting height, because a pad placed by the current height of a lifted
    // foot would sit too high.
    const glm::vec3 foot =
        sampler.BonesList[static_cast<std::size_t>(TrackerJointRole::LeftFoot)]->position();
    // The shift of 0.1 towards negative x moves the pad outward on the left side. The operator
    // walks in place, so the foot comes down at the same spot again and one placement lasts for
    // the whole test.
    pad->transform().setPosition(
        {foot.x - 0.1f,
         static_cast<float>(engine::xr::sim::WalkingOperator::kFootRestHeight) - 0.05f, foot.z});
    return pad;
}

TEST(BodyTrackingScene, WalkingFootScoresOnAPadWhoseMoleIsOut) {
    InPrivateNetwork([] {
        PlayerPrefStoreFixture prefs;
        SceneFixture scene;
        auto* game = scene.Find<DancePadsManager>();
        auto* sampler = scene.Find<BodyTrackerSampler>();
        ASSERT_TRUE(game && sampler && game->DancePadUI);
        scene.world.RunFrames(3);  // playing: the controller hands the ankle bits on
        // At the stored default sensitivity: the simulated foot reports its load (0.96).
        ASSERT_FLOAT_EQ(PlayerPrefManager::Instance()->PlayerPrefData.steppingSensitivity, 0.8f);
        // The game is started through its button, as a player would do it, before the pads are
        // changed and a mole is brought out by hand.
        game->DancePadUI->GameStart->Click();

        // One pad stays, so the log lines are its own.
        DancePadHole* pad = LeftPadUnderTheLeftFoot(*game, *sampler);
        ASSERT_NE(pad, nullptr);
        // Brings the mole out directly, so the test does not have to wait for the game to choose
        // this pad.
        pad->SetHoleActive();

        engine::LogCapture log;
        // Two seconds have to include both a landing and a lift of the left foot, because the stay
        // line and the exit line are both required below. The score is a lower bound, since more
        // than one step may count.
        scene.world.RunFor(2.0);
        EXPECT_GE(game->m_TotalScore, 1);
        EXPECT_TRUE(log.Contains("DancePadHole.OnTriggerStay: other = LeftFoot"));
        EXPECT_TRUE(log.Contains("DancePadHole.OnTriggerExit: other = LeftFoot"));
        // Only this pad is left switched on, so a line with the right foot would mean that the pad
        // lies too far inward.
        EXPECT_FALSE(log.Contains("other = RightFoot"));
    });
}

// Every kick plays a copy of the pad's score sound; the copies go after their clip, so
// a long game does not pile them up.
TEST(BodyTrackingScene, ScoreSoundCopiesGoAfterTheirClip) {
    InPrivateNetwork([] {
        PlayerPrefStoreFixture prefs;
        SceneFixture scene;
        auto* game = scene.Find<DancePadsManager>();
        auto* sampler = scene.Find<BodyTrackerSampler>();
        ASSERT_TRUE(game && sampler && game->DancePadUI);
        scene.world.RunFrames(3);
        game->DancePadUI->GameStart->Click();
        game->OnPauseDancePadGame();  // no timer: the test alone brings the mole out
        DancePadHole* pad = LeftPadUnderTheLeftFoot(*game, *sampler);
        ASSERT_NE(pad, nullptr);
        // Counts the copies by object name over the whole world, so it depends on them being
        // called exactly ScoreSFX.
        auto scoreSounds = [&scene] {
            int count = 0;
            for (engine::SceneObject* object : scene.world->AllObjects()) {
                if (object->name() == "ScoreSFX") ++count;
            }
            return count;
        };

        // One kick, and time for its copies to go: the count to hold from here on.
        int kicks = 0;
        // Runs the world frame by frame until the score changes. If that takes more than 2000
        // frames it returns without raising kicks, and the callers notice this by checking the
        // count.
        auto kickOnce = [&] {
            const int before = game->m_TotalScore;
            pad->SetHoleActive();
            for (int frame = 0; frame < 2000 && game->m_TotalScore == before; ++frame) {
                // The operator stands still now and then: keep a mole out for the next step.
                if (!pad->IsActive()) pad->SetHoleActive();
                scene.world.Frame();
            }
            if (game->m_TotalScore == before) return;
            ++kicks;
            // Checked in the very frame in which the score rose, because the copies soon go away
            // again. At least one is asked for, since copies from earlier kicks may still be
            // playing.
            EXPECT_GE(scoreSounds(), 1) << "kick " << kicks << " played no score sound";
        };
        kickOnce();
        // Two seconds are enough for the clip to end and its copy to go.
        scene.world.RunFor(2.0);
        ASSERT_EQ(kicks, 1);
        // The baseline is taken after the first kick and not before it, so objects that a first
        // kick creates once and keeps are already included. Only growth from one kick to the next
        // can then change the total.
        const std::size_t objects = scene.world->AllObjects().size();
        EXPECT_EQ(scoreSounds(), 0);

        // Twenty more kicks follow without a pause for the sounds to end. If each left one object
        // behind, the total at the end would be 20 above the baseline.
        while (kicks < 21) {
            const int done = kicks;
            kickOnce();
            // Also keeps the loop finite: when a kick times out, kicks does not rise, and without
            // this assertion the loop would go on forever.
            ASSERT_EQ(kicks, done + 1) << "the walking foot stopped scoring";
        }
        scene.world.RunFor(2.0);
        EXPECT_EQ(scoreSounds(), 0);
        // The total catches leftovers that the count by name misses, such as copies with another
        // name or other objects made for a kick.
        EXPECT_EQ(scene.world->AllObjects().size(), objects);
    });
}

}  // namespace
}  // namespace teleop::scenes
