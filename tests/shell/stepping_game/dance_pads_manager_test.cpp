/*
 * Plays the dance pad game on a simulated clock and checks the manager that runs it: button
 * states, the timer that sends moles up, scoring, focus loss and events. The first mole is due
 * about 2 s after a start or a continue, and the tests stop shortly before and after such moments.
 * A tracked step travels from the foot's collider to the hole, from there through onTrigger to the
 * manager, and ends as points, a label text and effects. Times given to RunFor add up within a
 * test, so changing one shifts the later checks.
 */
#include "shell/stepping_game/dance_pads_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dance_pads_manager_fixture.hpp"
#include "engine/io/log.hpp"
#include "shell/stepping_game/events.hpp"

namespace teleop {
namespace {

using Mole = LittleMoleController::MoleState;
using Buttons = std::vector<bool>;  // Start, Pause, Continue, Stop

// Nothing is started here: holes are linked to the manager and hidden by the set-up alone, and
// Start is the one button that can be used.
TEST(DancePadsManager, SetUpTakesTheChildHolesHidesThemAndOffersStartOnly) {
    DanceGameFixture f(3);
    EXPECT_EQ(f.manager->m_DancePadHoleCount, 3);
    for (DancePadHole* hole : f.holes) {
        EXPECT_EQ(hole->dancePadsManager(), f.manager);
        EXPECT_FALSE(hole->gameObject().activeSelf());
    }
    EXPECT_EQ(f.Enabled(), (Buttons{true, false, false, false}));
    EXPECT_FALSE(f.manager->IsDancePadGamePlaying());
}

// Follows Start, Pause, Continue and Stop in turn. Each state enables only the buttons that lead
// out of it, so a running game offers Pause and Stop and a paused one Continue and Stop.
TEST(DancePadsManager, ButtonsWalkTheGameThroughItsStates) {
    DanceGameFixture f(2);
    f.panel->GameStart->Click();
    EXPECT_TRUE(f.manager->IsDancePadGamePlaying());
    EXPECT_EQ(f.Enabled(), (Buttons{false, true, false, true}));
    EXPECT_TRUE(f.holes[0]->gameObject().activeSelf());

    f.panel->GamePause->Click();
    EXPECT_FALSE(f.manager->IsDancePadGamePlaying());
    EXPECT_EQ(f.Enabled(), (Buttons{false, false, true, true}));
    EXPECT_TRUE(f.holes[0]->gameObject().activeSelf()) << "pause leaves the holes shown";

    f.panel->GameContinue->Click();
    EXPECT_TRUE(f.manager->IsDancePadGamePlaying());
    EXPECT_EQ(f.Enabled(), (Buttons{false, true, false, true}));

    f.panel->GameStop->Click();
    EXPECT_FALSE(f.manager->IsDancePadGamePlaying());
    EXPECT_EQ(f.Enabled(), (Buttons{true, false, false, false}));
    EXPECT_FALSE(f.holes[0]->gameObject().activeSelf());
}

// The checks fall at 1.9, 2.05, 3.85 and 4.15 s. The second mole comes up before 3.85 s while the
// first is still out, and the first has gone by 4.15 s.
TEST(DancePadsManager, MolesRiseOnTheTimerAndTwoCanBeOutAtOnce) {
    DanceGameFixture f(3);
    f.manager->OnStartDancePadGame();
    f.world.RunFor(1.9);
    EXPECT_EQ(f.ActiveHoles(), 0) << "nothing before startDelay";
    f.world.RunFor(0.15);
    ASSERT_EQ(f.ActiveHoles(), 1);
    f.world.RunFor(1.8);
    EXPECT_EQ(f.ActiveHoles(), 2) << "the first mole (about 2 s out) is still up";
    f.world.RunFor(0.3);
    EXPECT_EQ(f.ActiveHoles(), 1) << "the first mole went back to idle";
}

// One second of the delay has passed before the pause. If it counted after Continue, a mole would
// be up about 1 s later, but there is none at 1.9 s and one at 2.05 s.
TEST(DancePadsManager, PauseStopsActivationsAndContinueWaitsTheFullDelay) {
    DanceGameFixture f(3);
    f.manager->OnStartDancePadGame();
    f.world.RunFor(1.0);
    f.manager->OnPauseDancePadGame();
    f.world.RunFor(5.0);
    EXPECT_EQ(f.ActiveHoles(), 0);
    f.manager->OnContinueDancePadGame();
    f.world.RunFor(1.9);
    EXPECT_EQ(f.ActiveHoles(), 0);
    f.world.RunFor(0.15);
    EXPECT_EQ(f.ActiveHoles(), 1);
}

// The tick must end, activating a free hole if there is one: never wait for one.
TEST(DancePadsManager, TickActivatesOnlyAFreePresentHole) {
    struct Case {
        const char* name;
        int holes;
        std::vector<int> busy;
        std::vector<int> destroyed;
        int expectActivated;  // -1: none
    };
    const std::vector<Case> cases = {
        {"no holes at all", 0, {}, {}, -1},
        {"every hole busy", 3, {0, 1, 2}, {}, -1},
        {"one free among busy", 3, {0, 2}, {}, 1},
        {"the free ones destroyed", 3, {1}, {0, 2}, -1},
        {"a destroyed entry beside a free one", 3, {0}, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DanceGameFixture f(c.holes, /*takeHolesFromChildren=*/false);
        f.manager->OnStartDancePadGame();
        f.world.Frame();
        // Activated by hand, since the timer would pick holes at random.
        for (int i : c.busy) f.holes[static_cast<std::size_t>(i)]->SetHoleActive();
        // Also short of the first timer tick at about 2 s, so no other hole has become active.
        f.world.RunFor(1.0);  // busy moles are up and waiting
        // Showing a mole again would disturb its waiting time, so the times are kept for
        // comparison after the tick.
        std::vector<float> waited;
        for (LittleMoleController* mole : f.moles) waited.push_back(mole->timeCount());
        for (int i : c.destroyed) f.world->DestroyImmediate(f.holes[static_cast<std::size_t>(i)]);

        // Called directly in place of the timer. With no free hole it has to return without
        // activating one.
        f.manager->ActiveDancePadHoleRandomly();

        for (int i = 0; i < c.holes; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // The pointer of a destroyed hole is dangling and must not be used below.
            if (std::find(c.destroyed.begin(), c.destroyed.end(), i) != c.destroyed.end()) continue;
            const bool busy = std::find(c.busy.begin(), c.busy.end(), i) != c.busy.end();
            if (i == c.expectActivated) {
                EXPECT_TRUE(f.holes[index]->IsActive());
                EXPECT_EQ(f.moles[index]->moleState(), Mole::SHOW);
            } else if (busy) {
                EXPECT_EQ(f.moles[index]->moleState(), Mole::WAIT) << "busy mole " << i;
                EXPECT_EQ(f.moles[index]->timeCount(), waited[index]) << "not shown again";
            } else {
                // Covers free holes that were not expected to be picked.
                EXPECT_FALSE(f.holes[index]->IsActive()) << "hole " << i;
            }
        }
    }
}

// With one hole, a tick that comes while its mole is out is lost, and the mole rises again only at
// the next one. The ticks fall before 2.05, 3.85 and 5.75 s.
TEST(DancePadsManager, SingleHoleIsStillBusyAtTheSecondTick) {
    DanceGameFixture f(1);
    f.manager->OnStartDancePadGame();
    // Just past the first tick, which sends the only mole up.
    f.world.RunFor(2.05);
    ASSERT_TRUE(f.holes[0]->IsActive());
    f.world.RunFor(1.8);  // second tick, at the end of the mole's wait
    // Being sent up again at the second tick would have put the mole back to SHOW.
    EXPECT_EQ(f.moles[0]->moleState(), Mole::HIDE) << "the busy mole was not sent up again";
    f.world.RunFor(0.3);
    EXPECT_FALSE(f.holes[0]->IsActive());
    f.world.RunFor(1.6);  // third tick
    EXPECT_EQ(f.moles[0]->moleState(), Mole::SHOW);
}

// Uses the whole chain with a moving foot and physics frames. The first step hits the rising mole
// and the second hits it while it sinks, each for one point, but only the first gives an effect
// and a sound.
TEST(DancePadsManager, TrackedStepOnAPadScoresOncePerAcceptedStep) {
    DanceGameFixture f(1);
    engine::LogCapture log;
    f.manager->OnStartDancePadGame();
    f.world.RunFor(2.25);  // late in the rise, so the sinking lasts a while
    ASSERT_EQ(f.moles[0]->moleState(), Mole::SHOW);
    // A left ankle value of 4 makes this a toe step, which paints the hole blue.
    f.SetAnkles(4, 0);

    f.StepFootOn(0);
    f.world.RunFrames(3);  // enter, then stays: only the first stay counts
    EXPECT_EQ(f.manager->m_TotalScore, 1) << "a rising mole gives 1 point, not 3";
    EXPECT_EQ(f.ScoreText(), "1");
    EXPECT_EQ(f.CountObjects(DanceGameFixture::kEffectName), 1);
    EXPECT_EQ(f.CountObjects(DanceGameFixture::kSoundName), 1);
    EXPECT_EQ(f.holes[0]->material()->GetColor("_Color"), engine::Color(0, 0, 1, 1));
    // The foot stays on the pad for several frames, yet the step is logged once because the hole
    // is not armed again until the foot leaves.
    EXPECT_EQ(log.Count("DancePadHole.OnTriggerStay: other = LeftFootBone, LeftLegAction = 4, "
                        "RightLegAction = 0, FootAction = 900"),
              1u);

    // Lifting the foot raises the exit that turns the hole green and arms it for the second step.
    f.LiftFoot();
    f.world.Frame();
    EXPECT_TRUE(
        log.Has(engine::LogLevel::Info, "DancePadHole.OnTriggerExit: other = LeftFootBone"));
    EXPECT_EQ(f.holes[0]->material()->GetColor("_Color"), engine::Color(0, 0.425f, 0.165f, 1));

    // The first step has sent the mole down. The next step has to land before it reaches IDLE,
    // where it would score nothing.
    ASSERT_EQ(f.moles[0]->moleState(), Mole::HIDE);
    f.StepFootOn(0);
    f.world.RunFrames(2);
    EXPECT_EQ(f.manager->m_TotalScore, 2) << "a sinking mole still gives its point";
    EXPECT_EQ(f.CountObjects(DanceGameFixture::kEffectName), 1) << "but no effect";

    // A new game starts from 0 while the label keeps the old total until its first point.
    f.LiftFoot();
    // Gives the exit time to arm the hole again and the mole time to finish before the game is
    // stopped.
    f.world.RunFor(1.0);
    f.manager->OnStopDancePadGame();
    f.manager->OnStartDancePadGame();
    // Start resets the number but not the label, so 0 and the text 2 stand side by side until the
    // next point.
    EXPECT_EQ(f.manager->m_TotalScore, 0);
    EXPECT_EQ(f.ScoreText(), "2");
    f.world.RunFor(2.05);
    ASSERT_TRUE(f.holes[0]->IsActive());
    f.StepFootOn(0);
    f.world.RunFrames(2);
    // The label jumps from 2 to 1, as the new total counts from 0.
    EXPECT_EQ(f.ScoreText(), "1");
}

// The hole accepts the contact as a step, but its mole is down, so there are no points and no
// effect. The hole must not stay marked as active, or the timer would pass it over.
TEST(DancePadsManager, StepOnAnIdleMoleScoresNothingAndFreesTheHole) {
    DanceGameFixture f(1);
    f.manager->OnStartDancePadGame();
    f.world.Frame();
    f.SetAnkles(1, 0);
    f.StepFootOn(0);
    f.world.RunFrames(3);
    EXPECT_EQ(f.manager->m_TotalScore, 0);
    EXPECT_EQ(f.CountObjects(DanceGameFixture::kEffectName), 0);
    EXPECT_EQ(f.moles[0]->moleState(), Mole::IDLE) << "the kick's HIDE ends at once";
    EXPECT_FALSE(f.holes[0]->IsActive());
}

// Losing focus acts like Pause, and only on a running game. Regaining it does not resume play, so
// the player has to press Continue.
TEST(DancePadsManager, LossOfFocusPausesARunningGameOnly) {
    DanceGameFixture f(1);
    f.world->SendApplicationFocus(false);
    EXPECT_EQ(f.Enabled(), (Buttons{true, false, false, false})) << "stopped: nothing";

    f.manager->OnStartDancePadGame();
    f.world->SendApplicationFocus(false);
    EXPECT_FALSE(f.manager->IsDancePadGamePlaying());
    EXPECT_EQ(f.Enabled(), (Buttons{false, false, true, true}));
    f.world->SendApplicationFocus(true);
    EXPECT_FALSE(f.manager->IsDancePadGamePlaying()) << "regaining focus does nothing";
    // Longer than the start delay, so a game that was secretly running would have sent a mole up
    // by now.
    f.world.RunFor(3.0);
    EXPECT_EQ(f.ActiveHoles(), 0);
}

// The listeners note whether a hole is visible at the moment of the event. True both times means
// that Start shows the holes before raising its event and Stop raises its event before hiding
// them.
TEST(DancePadsManager, RaisesStartWithHolesShownAndStopBeforeHidingThem) {
    DanceGameFixture f(2);
    std::vector<bool> shownAtRaise;
    const auto start = Events::DanceGameStart.AddListener(
        [&] { shownAtRaise.push_back(f.holes[1]->gameObject().activeSelf()); });
    const auto stop = Events::DanceGameStop.AddListener(
        [&] { shownAtRaise.push_back(f.holes[1]->gameObject().activeSelf()); });
    f.manager->OnStartDancePadGame();
    f.manager->OnPauseDancePadGame();
    f.manager->OnContinueDancePadGame();
    f.manager->OnStopDancePadGame();
    // Events outlives this test while the callbacks refer to its local variables, so both have to
    // be removed before it ends.
    Events::DanceGameStart.RemoveListener(start);
    Events::DanceGameStop.RemoveListener(stop);
    // Exactly two entries for four calls, one from Start and one from Stop.
    EXPECT_EQ(shownAtRaise, (std::vector<bool>{true, true})) << "pause and continue raise nothing";
}

TEST(DancePadsManager, StepOnEffectGoesAboveTheHoleOfTheIndexModuloTheCount) {
    DanceGameFixture f(3);
    f.manager->OnStartDancePadGame();
    // 4 modulo 3 is 1, the hole at x = 2.
    f.manager->PlayStepOnEffect(4);
    // -1 has to wrap to the last hole, index 2 at x = 4. The % operator of C++ gives -1 for -1 %
    // 3, so a plain remainder would not be a valid index.
    f.manager->PlayStepOnEffect(-1);
    std::vector<glm::vec3> placed;
    for (engine::SceneObject* object : f.world->AllObjects()) {
        if (object->name() == DanceGameFixture::kEffectName) {
            placed.push_back(object->transform().position());
            EXPECT_TRUE(object->GetComponent<engine::ParticleSystem>()->isPlaying());
        }
    }
    // The positions are listed in the order in which the world returns the objects, here the same
    // as the order of the two calls.
    EXPECT_EQ(placed, (std::vector<glm::vec3>{{2.0f, 0.1f, 0.0f}, {4.0f, 0.1f, 0.0f}}));
}

TEST(DancePadsManager, DestroyedManagerNoLongerScoresThroughItsHoles) {
    DanceGameFixture f(1);
    f.manager->OnStartDancePadGame();
    DancePadHole* hole = f.holes[0];
    // The single listener is the manager's, through which steps are scored.
    EXPECT_EQ(hole->onTrigger.ListenerCount(), 1u);
    f.world->DestroyImmediate(f.manager);
    // The hole outlives the manager, so a listener left behind would call into a destroyed object
    // at the next step.
    EXPECT_EQ(hole->onTrigger.ListenerCount(), 0u);
}

}  // namespace
}  // namespace teleop
