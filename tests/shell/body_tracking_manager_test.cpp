/*
 * Follows BodyTrackingManager through its life: creation, calibration, height lookup, ground
 * alignment, step effects and destruction. Tests change the fake services, step a frame or send an
 * application event, then check the scene state, which objects are visible, the log and the number
 * of spawned copies. Step effects arrive by two routes, ankle bits sampled during a frame and step
 * events that reach the manager's handler at once. The static SteppingEffectType selects the route
 * and the parts of the foot that count; since start loads it from the settings, tests override it
 * after StartPlaying.
 */
#include "shell/body_tracking_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/io/log.hpp"
#include "engine/media/particle_system.hpp"
#include "tests/shell/body_tracking_manager_fixture.hpp"

namespace teleop {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using State = BodyTrackingManager::SceneState;
using FakeAccount = engine::xr::sim::FakeAccount;

// One bit each, so a foot can report several at once: heel and toe together are 1 | 4 = 5.
constexpr std::uint32_t kHeel = 1;
constexpr std::uint32_t kStill = 2;
constexpr std::uint32_t kToe = 4;
constexpr std::uint32_t kFootDown = 8;

TEST(BodyTrackingManager, CreationAndStartPrepareTheSceneAndTheService) {
    // The build is held back so that the settings are stored before the manager is created.
    BodyTrackingSceneFixture scene(false);
    scene.store.Store(R"({"bodyTrackMode":0,"steppingEffect":3})");
    scene.Build();
    EXPECT_EQ(BodyTrackingManager::Instance(), scene.manager);
    EXPECT_TRUE(scene.display->VideoSeeThrough());
    EXPECT_EQ(scene.account->initializeCalls(), 1);
    for (auto* hidden : {scene.avatar, scene.gameCanvas, scene.recorder, &scene.game->gameObject()})
        EXPECT_FALSE(hidden->activeSelf()) << hidden->name();

    // What follows belongs to the first frame and not to creation: recentering, the tracker
    // requirement, and starting the service with the stored mode, where 0 is the low full-body
    // mode.
    scene.world->Frame();
    EXPECT_EQ(scene.controllers->recenterCount(), 1);
    EXPECT_EQ(scene.tracking->requiredTrackerCount(), 2);
    EXPECT_EQ(scene.tracking->startedMode(), engine::xr::BodyTrackingMode::FullBodyLow);
    ASSERT_TRUE(scene.tracking->startedBoneLength().has_value());
    EXPECT_EQ(scene.tracking->startedBoneLength()->footLength, 0.0f);
    EXPECT_EQ(BodyTrackingManager::SteppingEffectType, 3);
    EXPECT_EQ(scene.tracking->StepActionHandlerCount(), 1u);
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::START);

    scene.w().DestroyImmediate(scene.manager->gameObject());
    EXPECT_EQ(BodyTrackingManager::Instance(), nullptr);
    // The service outlives the manager, so a handler left behind would let a later step event call
    // into a destroyed object.
    EXPECT_EQ(scene.tracking->StepActionHandlerCount(), 0u);
}

// Uncalibrated trackers: start menu, Continue only with two trackers and a readable
// pose; calibrate, resume calibrated, and the game runs through to PLAYING.
TEST(BodyTrackingManager, StatesRunFromStartThroughCalibrationToPlaying) {
    struct Case {
        std::int32_t trackers;
        std::int32_t poseResult;
        bool continueShown;
    };
    for (const Case& c : {Case{2, 0, true}, Case{1, 0, false}, Case{2, 3, false}}) {
        // Packs both inputs into one number: two trackers with pose result 3 show as 23.
        SCOPED_TRACE(c.trackers * 10 + c.poseResult);
        BodyTrackingSceneFixture scene;
        LogCapture log;
        scene.tracking->SetConnectedTrackers(c.trackers);
        scene.tracking->SetPoseResult(c.poseResult);
        scene.world->Frame();
        EXPECT_EQ(scene.manager->m_CurrentSceneState, State::START);
        EXPECT_TRUE(scene.menu->activeSelf());
        EXPECT_EQ(scene.continueButton->gameObject().activeSelf(), c.continueShown);
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            fmt::format("BodyTrackingManager.UpdateFitnessBandState: connectedNum "
                                        "= {}, trackingState = {}",
                                        c.trackers, c.poseResult)));
        // The profile is requested only once the trackers are calibrated, so none may be pending
        // while the start menu is up.
        EXPECT_EQ(scene.account->Pending(FakeAccount::Request::SportsProfile), 0u);
    }

    BodyTrackingSceneFixture scene;
    LogCapture log;
    scene.tracking->SetConnectedTrackers(2);
    scene.world->Frame();
    // Called directly in place of a click on Continue. It hides the menu and launches the
    // calibration.
    scene.startup->OnDemoStart();
    EXPECT_FALSE(scene.menu->activeSelf());
    EXPECT_EQ(scene.tracking->calibrationLaunches(), 1);
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::CALIBRATING);

    // The new calibration state alone changes nothing. The manager looks at it on resume, so the
    // pause leaves it in CALIBRATING and the resume sends the profile request.
    scene.tracking->SetCalibrationState(1);
    scene.w().SendApplicationPause(true);
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::CALIBRATING);
    scene.w().SendApplicationPause(false);
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "BodyTrackingManager.UpdateFitnessBandState: calibrated = 1"));
    ASSERT_EQ(scene.account->Pending(FakeAccount::Request::SportsProfile), 1u);
    scene.account->CompleteSportsProfile(175);
    // The answer arrives between frames, which makes the intermediate state visible: CALIBRATED,
    // with the avatar still hidden.
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::CALIBRATED);
    EXPECT_FALSE(scene.avatar->activeSelf()) << "hidden until the end of the frame";
    scene.world->Frame();
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::PLAYING);
    for (auto* shown : {scene.avatar, scene.gameCanvas, &scene.game->gameObject()})
        EXPECT_TRUE(shown->activeSelf()) << shown->name();
    // Play shows the avatar, the canvas and the game, but not the recorder.
    EXPECT_FALSE(scene.recorder->activeSelf());
    EXPECT_EQ(scene.manager->bodyTrackerSampler(), scene.sampler);
    EXPECT_EQ(scene.manager->avatarLeftFoot(), scene.sampler->BonesList[10].get());
    EXPECT_EQ(scene.manager->avatarRightFoot(), scene.sampler->BonesList[11].get());
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "BodyTrackingManager.LoadAvatar: Avatar = Avatar, height = 175"));

    // Trackers lost while away: the avatar hides, the menu shows, the state stays.
    scene.tracking->SetCalibrationState(0);
    scene.tracking->SetConnectedTrackers(0);
    // A resume without a matching pause is enough to run the tracker check again.
    scene.w().SendApplicationPause(false);
    EXPECT_FALSE(scene.avatar->activeSelf());
    EXPECT_TRUE(scene.menu->activeSelf());
    EXPECT_FALSE(scene.continueButton->gameObject().activeSelf());
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::PLAYING);
}

TEST(BodyTrackingManager, HeightComesFromTheSportsProfileOrTheStoredSetting) {
    // Stature and Error leave a request pending that the test answers itself; NoRequest and Throw
    // leave nothing to wait for.
    enum class Answer { Stature, Error, NoRequest, Throw };
    struct Case {
        const char* name;
        float stored;
        Answer answer;
        std::int32_t stature;
        float storedAfter;
        // The height in use divided by 175: a stored 160 gives about 0.914. A height that is too
        // small is replaced by 175 and gives exactly 1.
        float scale;
        std::vector<std::pair<LogLevel, std::string>> lines;
    };
    const std::string tooSmall =
        "LoadAvatar: Height = 40 is too small, it be set to 175, please check!";
    // Two different things happen to small heights. A profile stature of 45 is ignored and the
    // stored 160 stays in force. A stored 40 is used as 175 for the avatar, but the replacement is
    // not written back, so the setting is still 40 afterwards.
    const std::vector<Case> cases = {
        {"taller stature stored",
         175,
         Answer::Stature,
         180,
         180,
         180.0f / 175.0f,
         {{LogLevel::Info, "SportService.GetUserInfo: Success, Height = 180"}}},
        {"small stature not stored",
         160,
         Answer::Stature,
         45,
         160,
         160.0f / 175.0f,
         {{LogLevel::Info, "SportService.GetUserInfo: Success, Height = 45"}}},
        {"error keeps stored",
         40,
         Answer::Error,
         0,
         40,
         1.0f,
         {{LogLevel::Warning, "SportService.GetUserInfo: Failed, msg = no profile"},
          {LogLevel::Warning, tooSmall}}},
        {"no request", 190, Answer::NoRequest, 0, 190, 190.0f / 175.0f, {}},
        {"request throws", 40, Answer::Throw, 0, 40, 1.0f, {{LogLevel::Warning, tooSmall}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyTrackingSceneFixture scene(false);
        // Doubled braces are literal braces to fmt, so a stored 160 becomes a JSON object with
        // height 160.
        scene.store.Store(fmt::format(R"({{"height":{}}})", c.stored));
        scene.Build();
        LogCapture log;
        // The answer has to be chosen before the frame below, because the request is made within
        // it.
        if (c.answer == Answer::NoRequest)
            scene.account->SetSportsProfileAnswer(FakeAccount::SportsProfileAnswer::NoRequest);
        if (c.answer == Answer::Throw)
            scene.account->SetSportsProfileAnswer(FakeAccount::SportsProfileAnswer::Throw);
        scene.tracking->SetCalibrationState(1);
        scene.world->Frame();
        if (c.answer == Answer::Stature) scene.account->CompleteSportsProfile(c.stature);
        if (c.answer == Answer::Error)
            scene.account->Fail(FakeAccount::Request::SportsProfile, 7, "no profile");
        // Without a pending request the load ran within the start frame already.
        const bool waited = c.answer == Answer::Stature || c.answer == Answer::Error;
        EXPECT_EQ(scene.manager->m_CurrentSceneState, waited ? State::CALIBRATED : State::PLAYING);
        scene.world->Frame();
        EXPECT_EQ(scene.manager->m_CurrentSceneState, State::PLAYING);
        EXPECT_FLOAT_EQ(scene.manager->avatarScale(), c.scale);
        EXPECT_EQ(scene.prefs().height, c.storedAfter);
        // Checks presence only: an empty list means that no particular line is expected, not that
        // nothing was logged.
        for (const auto& [level, text] : c.lines) EXPECT_TRUE(log.Has(level, text)) << text;
        if (c.answer == Answer::Throw) {
            // The exception is caught and logged once, and the load goes on with the stored
            // height.
            EXPECT_EQ(log.Count(LogLevel::Warning, "BodyTrackingManager.StartGame: "), 1u);
        }
    }
}

TEST(BodyTrackingManager, GroundAlignmentLowersTheOriginByTheFootAboveTheSole) {
    BodyTrackingSceneFixture scene;
    LogCapture log;
    // Before an avatar is loaded the call logs an error and leaves the origin where it is.
    scene.manager->AlignGround();
    EXPECT_TRUE(log.Has(LogLevel::Error, "There is no loaded avatar!"));
    EXPECT_EQ(scene.origin->transform().localPosition().y, 0.0f);

    // Nonzero x and z make it visible that alignment changes y alone.
    scene.origin->transform().setLocalPosition({0.3f, 0.0f, 0.7f});
    scene.StartPlaying();
    // The load aligned once: 0 - (0.30 - 0.05).
    EXPECT_FLOAT_EQ(scene.manager->startFootHeight(), 0.30f);
    EXPECT_NEAR(scene.origin->transform().localPosition().y, -0.25f, 1e-6f);
    EXPECT_EQ(scene.origin->transform().localPosition().x, 0.3f);
    EXPECT_EQ(scene.origin->transform().localPosition().z, 0.7f);
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "BodyTrackingManager.AlignGround: StartFootHeight = 0.3, xrOriginPos = "
                        "(0.30, -0.25, 0.70)"));

    // Each alignment starts from the previous one (the feet do not ride on the origin).
    scene.manager->AlignGround();
    // -0.25 - (0.30 - 0.05) = -0.50. Alignment is not idempotent: each further call lowers the
    // origin by another 0.25.
    EXPECT_NEAR(scene.origin->transform().localPosition().y, -0.50f, 1e-6f);
    EXPECT_NEAR(scene.manager->startXROriginY(), -0.50f, 1e-6f);

    // A new game start resets the base to the height read at creation.
    scene.w().SendApplicationPause(false);
    // Resuming while calibrated asks for the profile again, so it needs a second answer. That
    // answer puts the origin back to 0, and the next frame aligns from there to -0.25 instead of
    // going on to -0.75.
    scene.account->CompleteSportsProfile(175);
    EXPECT_EQ(scene.origin->transform().localPosition().y, 0.0f);
    scene.world->Frame();
    EXPECT_NEAR(scene.origin->transform().localPosition().y, -0.25f, 1e-6f);
}

// Copies of each effect template after a run of ankle bits (one pair per frame).
struct StepRun {
    std::size_t leftHeel, rightHeel, leftToe, rightToe;
};

StepRun RunSteps(BodyTrackingSceneFixture& scene,
                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& frames) {
    // The bits are set before the frame that samples them. The manager remembers the previous pair
    // between calls, so a rise can span two runs.
    for (const auto& [left, right] : frames) {
        scene.SetBits(left, right);
        scene.world->Frame();
    }
    // These are totals of live copies, so copies left by an earlier run in the same scene are
    // included.
    return {scene.Count("LeftHeelFx"), scene.Count("RightHeelFx"), scene.Count("LeftToeFx"),
            scene.Count("RightToeFx")};
}

TEST(BodyTrackingManager, StepEffectKindsSpawnOneEffectPerRisingBit) {
    // Left: heel down, held, lifted, down again with the toe; right: toe, then heel + still.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> frames = {
        {kHeel, 0}, {kHeel, kToe}, {kHeel, kToe}, {0, 0}, {kHeel | kToe, kHeel | kStill}};
    struct Case {
        std::int32_t kind;
        StepRun expected;
    };
    // Kind 2 takes heels and toes, 3 heels only, 4 toes only; 0, 1 and 5 spawn nothing from
    // sampled bits. For kind 2 the left heel rises in frames 1 and 5, the left toe in 5, the right
    // toe in 2 and the right heel in 5, giving {2, 1, 1, 1}. Held bits and the still bit add
    // nothing.
    for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{1, {0, 0, 0, 0}}, Case{2, {2, 1, 1, 1}},
                          Case{3, {2, 1, 0, 0}}, Case{4, {0, 0, 1, 1}}, Case{5, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.kind);
        BodyTrackingSceneFixture scene;
        scene.StartPlaying();
        // Set after StartPlaying, whose first frame would overwrite it. The value is static, so it
        // also carries over from one scene to the next unless it is set again.
        BodyTrackingManager::SteppingEffectType = c.kind;
        const StepRun run = RunSteps(scene, frames);
        EXPECT_EQ(run.leftHeel, c.expected.leftHeel);
        EXPECT_EQ(run.rightHeel, c.expected.rightHeel);
        EXPECT_EQ(run.leftToe, c.expected.leftToe);
        EXPECT_EQ(run.rightToe, c.expected.rightToe);
        // Every effect comes with its sound.
        EXPECT_EQ(scene.Count("HeelSfx"), c.expected.leftHeel + c.expected.rightHeel);
        EXPECT_EQ(scene.Count("ToeSfx"), c.expected.leftToe + c.expected.rightToe);
    }
}

TEST(BodyTrackingManager, ANewEffectStopsOnlyThePreviousOneOfItsFootAndKind) {
    BodyTrackingSceneFixture scene;
    // A stature of 210 gives a scale of 210 / 175 = 1.2, which the effects take over.
    scene.StartPlaying(210);
    BodyTrackingManager::SteppingEffectType = 2;
    LogCapture log;
    RunSteps(scene, {{kHeel, 0}});
    engine::SceneObject* firstHeel = scene.manager->curLeftHeelVFX();
    ASSERT_NE(firstHeel, nullptr);
    // At the ankle, 8 cm lower, turned as the ankle, scaled to the operator.
    const glm::vec3 ankle = scene.sampler->LeftFootBone()->position();
    // The ankle is at 0.38, so the effect appears at 0.30, the height in the log line below.
    EXPECT_NEAR(firstHeel->transform().position().y, ankle.y - 0.08f, 1e-6f);
    EXPECT_EQ(firstHeel->transform().position().x, ankle.x);
    EXPECT_FLOAT_EQ(firstHeel->transform().localScale().x, 1.2f);
    EXPECT_FLOAT_EQ(firstHeel->transform().localScale().z, 1.2f);
    EXPECT_TRUE(firstHeel->activeSelf());
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "BodyTrackingManager.PlayStepOnEffect: action = Heel, targetPos = "
                        "(-0.10, 0.30, 0.00)"));
    auto* firstParticles = firstHeel->GetComponentInChildren<engine::ParticleSystem>();
    ASSERT_NE(firstParticles, nullptr);
    EXPECT_TRUE(firstParticles->isEmitting());

    RunSteps(scene, {{kHeel, kToe}});
    engine::SceneObject* rightToe = scene.manager->curRightToeVFX();
    ASSERT_NE(rightToe, nullptr);
    // Toe effects are lowered by 2 cm, not 8: 0.32 becomes 0.30.
    EXPECT_NEAR(rightToe->transform().position().y,
                scene.sampler->RightFootToeBone()->position().y - 0.02f, 1e-6f);
    EXPECT_TRUE(firstParticles->isEmitting()) << "another foot's step leaves it alone";

    // The left heel needs one frame up before it can rise again. The right toe is held throughout,
    // so it spawns nothing new and its effect keeps emitting.
    RunSteps(scene, {{0, kToe}, {kHeel, kToe}});
    EXPECT_NE(scene.manager->curLeftHeelVFX(), firstHeel);
    // The pointer is still valid because this template has no AutoDestroy and the old copy is
    // stopped, not removed.
    EXPECT_FALSE(firstParticles->isEmitting());
    EXPECT_EQ(scene.Count("LeftHeelFx"), 2u) << "the stopped effect is not destroyed";
    EXPECT_TRUE(scene.manager->curRightToeVFX()
                    ->GetComponentInChildren<engine::ParticleSystem>()
                    ->isEmitting());
}

TEST(BodyTrackingManager, FootDownEventsServeKindOneOnly) {
    BodyTrackingSceneFixture scene;
    // Before play nothing spawns.
    scene.tracking->FireStepAction(7, kFootDown);
    // Play starts only now. The first row below expects a single left copy, which also shows that
    // the earlier event left none behind.
    scene.StartPlaying();
    struct Fire {
        std::int32_t kind;
        std::int32_t joint;
        std::uint32_t action;
        std::size_t left, right;  // copies after the event, cumulative
    };
    // Row by row: left ankle, right ankle, then three that must be ignored (a heel action, a toe
    // joint, kind 2), then the left ankle again. Expecting unchanged totals in the middle rows
    // proves that they spawn nothing.
    const std::vector<Fire> fires = {
        {1, 7, kFootDown, 1, 0},  {1, 8, kFootDown, 1, 1}, {1, 8, kHeel, 1, 1},
        {1, 10, kFootDown, 1, 1}, {2, 7, kFootDown, 1, 1}, {1, 7, kFootDown, 2, 1},
    };
    for (const Fire& fire : fires) {
        BodyTrackingManager::SteppingEffectType = fire.kind;
        // The handler spawns within this call, so the copies can be counted without running a
        // frame.
        scene.tracking->FireStepAction(fire.joint, fire.action);
        EXPECT_EQ(scene.Count("LeftDownFx"), fire.left) << fire.joint << " " << fire.action;
        EXPECT_EQ(scene.Count("RightDownFx"), fire.right) << fire.joint << " " << fire.action;
    }
    // The foot-down effects share the toe slots, placed at the toe bones.
    engine::SceneObject* left = scene.manager->curLeftToeVFX();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->name(), "LeftDownFx");
    // Two left steps and one right step, each with the toe sound. No frame has run since, so none
    // of the sounds has ended.
    EXPECT_EQ(scene.Count("ToeSfx"), 3u);
}

TEST(BodyTrackingManager, MiniGameTakesTheStepsAndFreezesThePreviousBits) {
    BodyTrackingSceneFixture scene;
    scene.StartPlaying();
    BodyTrackingManager::SteppingEffectType = 2;
    RunSteps(scene, {{kHeel, 0}});
    // The game receives the current bits even while it is not running.
    EXPECT_EQ(scene.game->LeftLegAction, static_cast<std::int32_t>(kHeel));

    // From here the current bits still reach the game, but the manager spawns nothing and its
    // previous bits stay as they were: heel for the left foot, 0 for the right.
    scene.game->OnStartDancePadGame();
    RunSteps(scene, {{0, kToe}, {kToe, kHeel}});
    EXPECT_EQ(scene.game->LeftLegAction, static_cast<std::int32_t>(kToe));
    EXPECT_EQ(scene.game->RightLegAction, static_cast<std::int32_t>(kHeel));
    EXPECT_EQ(scene.game->LeftLegLastAction, static_cast<std::int32_t>(kHeel));
    EXPECT_EQ(scene.manager->leftFootStepOnLastAction(), static_cast<std::int32_t>(kHeel));
    EXPECT_EQ(scene.manager->rightFootStepOnLastAction(), 0);
    BodyTrackingManager::SteppingEffectType = 1;
    // The event route is closed during the game too, even with the kind that normally serves it.
    scene.tracking->FireStepAction(7, kFootDown);
    EXPECT_EQ(scene.Count("LeftDownFx"), 0u);
    BodyTrackingManager::SteppingEffectType = 2;
    // The left heel is left out of the sum because one copy from before the game still exists.
    EXPECT_EQ(scene.Count("LeftToeFx") + scene.Count("RightToeFx") + scene.Count("RightHeelFx"),
              0u);

    // After the game the first step compares with the bits from before it.
    scene.game->OnStopDancePadGame();
    const StepRun run = RunSteps(scene, {{kHeel, kHeel}});
    EXPECT_EQ(run.leftHeel, 1u) << "left heel was down before the game: no new step";
    // The right heel was already down in the game's last frame, but the comparison is with the
    // frozen 0, so it counts as a new step.
    EXPECT_EQ(run.rightHeel, 1u);
}

TEST(BodyTrackingManager, AutoDestroyRemovesACopyAfterItsDuration) {
    BodyTrackingSceneFixture scene;
    // AutoDestroy is built into the template, so the exchange has to come before the step that
    // copies it.
    scene.manager->stepOnLeftHeelEffect = BodyTrackingSceneFixture::Effect("LeftHeelFx", true);
    scene.StartPlaying();
    BodyTrackingManager::SteppingEffectType = 3;
    RunSteps(scene, {{kHeel, 0}});
    ASSERT_EQ(scene.Count("LeftHeelFx"), 1u);
    // The copy is still there after 1.5 s and gone 0.2 s later, which brackets its duration. The
    // heel stays down all the while, so no new effect can disturb the count.
    scene.world->RunFor(1.5);
    EXPECT_EQ(scene.Count("LeftHeelFx"), 1u);
    scene.world->RunFor(0.2);
    EXPECT_EQ(scene.Count("LeftHeelFx"), 0u);
    // The slot does not keep a dangling pointer: it reads as null once its copy is destroyed.
    EXPECT_EQ(scene.manager->curLeftHeelVFX(), nullptr);
    // The emptied slot takes the next step without trouble.
    RunSteps(scene, {{0, 0}, {kHeel, 0}});
    // The run above begins with a frame of lifted feet, because the heel was still held and could
    // not have risen otherwise.
    EXPECT_EQ(scene.Count("LeftHeelFx"), 1u);
}

}  // namespace
}  // namespace teleop
