/*
 * Checks one pad hole of the stepping game: which foot contacts count as a step, which colour a
 * step paints, and how the hole works with its mole and its step effect. The first two tests call
 * the trigger handlers directly, so each contact is one known call without physics in between. An
 * accepted step sets the trigger state to 1 and blocks further steps until an exit sets it back to
 * 0. DanceGameFixture supplies the manager, the holes, the moles and the tracked foot.
 */
#include "shell/stepping_game/dance_pad_hole.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dance_pads_manager_fixture.hpp"
#include "engine/io/log.hpp"

namespace teleop {
namespace {

// A colour that differs from the four below, so a hole that still has it was not repainted.
const engine::Color kUnset{0.3f, 0.3f, 0.3f, 0.3f};
const engine::Color kGreen{0.0f, 0.425f, 0.165f, 1.0f};
const engine::Color kPurple{0.5f, 0.0f, 0.5f, 1.0f};
const engine::Color kBlue{0.0f, 0.0f, 1.0f, 1.0f};
const engine::Color kRed{1.0f, 0.0f, 0.0f, 1.0f};

// Each case changes the foot's action, its role, the ankle values or the sensitivity, and expects
// a step to be both counted and logged or neither.
TEST(DancePadHole, StepTestAcceptsOnlyAStrongEnoughFootWithItsAnkleOnTheGround) {
    struct Case {
        const char* name;
        std::uint32_t footAction;
        TrackerJointRole role;
        int leftAnkle;
        int rightAnkle;
        float sensitivity;
        bool accepted;
        engine::Color colour;
    };
    const auto left = TrackerJointRole::LeftFoot;
    const auto right = TrackerJointRole::RightFoot;
    // An action of 500 is refused at sensitivity 0.8 but accepted at 0.4, and 900 passes at 0.8.
    // Each foot is judged by its own ankle, so a right foot with ankles 4 and 0 is refused because
    // the right one is 0.
    const std::vector<Case> cases = {
        {"below the threshold", 500, left, 4, 4, 0.8f, false, kUnset},
        {"lower threshold", 500, left, 4, 0, 0.4f, true, kBlue},
        {"toe", 900, left, 4, 0, 0.8f, true, kBlue},
        {"heel and toe", 900, right, 0, 5, 0.8f, true, kPurple},
        {"heel", 900, left, 1, 0, 0.8f, true, kRed},
        {"keeping still: accepted, colour kept", 900, left, 2, 0, 0.8f, true, kUnset},
        {"the right foot reads the right ankle", 900, right, 4, 0, 0.8f, false, kUnset},
        {"ankle off the ground", 900, left, 0, 0, 0.8f, false, kUnset},
        {"not a foot", 900, TrackerJointRole::LeftAnkle, 4, 4, 0.8f, false, kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DanceGameFixture f(1);
        f.manager->OnStartDancePadGame();
        f.world.Frame();
        DancePadHole& hole = *f.holes[0];
        // Painted after the game has started and a frame has run, so that colours set by then
        // cannot hide the result of the step.
        hole.material()->SetColor(DancePadHole::kColorProperty, kUnset);
        PlayerPrefManager::Instance()->PlayerPrefData.steppingSensitivity = c.sensitivity;
        f.foot->TrackingData.action = c.footAction;
        f.foot->bodyTrackerRole = c.role;
        f.SetAnkles(c.leftAnkle, c.rightAnkle);
        engine::LogCapture log;

        hole.OnTriggerStay(*f.foot->GetComponent<engine::Collider>());

        EXPECT_EQ(hole.triggerState(), c.accepted ? 1 : 0);
        EXPECT_EQ(log.Count("DancePadHole.OnTriggerStay"), c.accepted ? 1u : 0u);
        EXPECT_EQ(hole.material()->GetColor(DancePadHole::kColorProperty), c.colour);
    }
}

TEST(DancePadHole, ColliderWithoutAJointIsIgnoredAndAnyExitRearms) {
    DanceGameFixture f(1);
    f.manager->OnStartDancePadGame();
    f.world.Frame();
    DancePadHole& hole = *f.holes[0];
    engine::SceneObject& stick = f.world->CreateObject("Stick");
    auto& stickCollider = stick.AddComponent<engine::BoxCollider>();
    f.SetAnkles(4, 4);
    engine::LogCapture log;

    // The stick has no tracker joint, so the contact leaves the hole armed even though the ankles
    // would allow a step.
    hole.OnTriggerStay(stickCollider);
    EXPECT_EQ(hole.triggerState(), 0);

    hole.OnTriggerStay(*f.foot->GetComponent<engine::Collider>());
    ASSERT_EQ(hole.triggerState(), 1);
    // The second contact finds the trigger state at 1 and adds no log line.
    hole.OnTriggerStay(*f.foot->GetComponent<engine::Collider>());
    EXPECT_EQ(log.Count("DancePadHole.OnTriggerStay"), 1u) << "one step until something leaves";

    // The stick never counted as a step, yet its exit clears the state set by the foot and paints
    // the hole green.
    hole.OnTriggerExit(stickCollider);
    EXPECT_EQ(hole.triggerState(), 0);
    EXPECT_EQ(hole.material()->GetColor(DancePadHole::kColorProperty), kGreen);
    EXPECT_TRUE(log.Has(engine::LogLevel::Info, "DancePadHole.OnTriggerExit: other = Stick"));
}

TEST(DancePadHole, MoleFromTheChildrenReportsIdleToItsHole) {
    DanceGameFixture f(1);
    f.manager->OnStartDancePadGame();
    f.world.Frame();
    DancePadHole& hole = *f.holes[0];
    ASSERT_EQ(hole.LittleMole(), f.moles[0]);
    hole.SetHoleActive();
    EXPECT_TRUE(hole.IsActive());
    EXPECT_EQ(f.moles[0]->moleState(), LittleMoleController::MoleState::SHOW);
    // Long enough for the mole to rise, wait and sink. Back at IDLE it also frees the hole.
    f.world.RunFor(2.1);
    EXPECT_EQ(f.moles[0]->moleState(), LittleMoleController::MoleState::IDLE);
    EXPECT_FALSE(hole.IsActive());
}

TEST(DancePadHole, StepOnEffectAndSoundAt10CmAboveTheHole) {
    DanceGameFixture f(2);
    f.manager->OnStartDancePadGame();
    f.world.Frame();
    f.holes[1]->PlayStepOnEffect();
    int effects = 0;
    int sounds = 0;
    // The effect and the sound are found by name among all objects in the world, and the counters
    // catch a missing or doubled one.
    for (engine::SceneObject* object : f.world->AllObjects()) {
        const glm::vec3 at = object->transform().position();
        if (object->name() == DanceGameFixture::kEffectName) {
            ++effects;
            // The second of two holes sits at x = 2, and 0.1 in y is the 10 cm above it.
            EXPECT_EQ(at, glm::vec3(2.0f, 0.1f, 0.0f));
            EXPECT_TRUE(object->GetComponent<engine::ParticleSystem>()->isPlaying());
        } else if (object->name() == DanceGameFixture::kSoundName) {
            ++sounds;
            EXPECT_EQ(at, glm::vec3(2.0f, 0.1f, 0.0f));
            EXPECT_TRUE(object->GetComponent<engine::AudioSource>()->isPlaying());
        }
    }
    EXPECT_EQ(effects, 1);
    EXPECT_EQ(sounds, 1);
}

}  // namespace
}  // namespace teleop
