/*
 * Drives a LittleMoleController through simulated time and checks its cycle from IDLE through
 * SHOW, WAIT and HIDE back to IDLE, along with the points a kick earns in each state. Every test
 * advances a TestWorld of its own by a given number of seconds. OnStateIdle calls are counted to
 * show that a cycle reports its end once.
 */
#include "shell/stepping_game/little_mole_controller.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/test_world.hpp"

namespace teleop {
namespace {

using State = LittleMoleController::MoleState;

struct MoleFixture {
    // Runs one frame up front, so the mole's start step is over before a test calls Show. The
    // callback captures this, so the fixture has to stay where it was built.
    MoleFixture() {
        mole = &world->CreateObject("Mole").AddComponent<LittleMoleController>();
        mole->OnStateIdle = [this] { ++idles; };
        world.Frame();
    }
    float Height() const { return mole->transform().localPosition().y; }

    engine::TestWorld world;
    LittleMoleController* mole = nullptr;
    int idles = 0;
};

TEST(LittleMoleController, StartsHiddenAndIdle) {
    MoleFixture f;
    EXPECT_EQ(f.mole->moleState(), State::IDLE);
    EXPECT_FALSE(f.mole->Kickable());
    EXPECT_FLOAT_EQ(f.Height(), -25.0f);
}

TEST(LittleMoleController, RisesWaitsAndSinksOnceThroughItsCycle) {
    MoleFixture f;
    f.mole->Show();
    EXPECT_TRUE(f.mole->Kickable());
    // The checks sit close on either side of a change: 0.29 s is still SHOW and 0.31 s is WAIT,
    // 1.76 s is still WAIT and 1.86 s is HIDE, and by 2.11 s the mole is IDLE.
    f.world.RunFor(0.29, 0.01);
    EXPECT_EQ(f.mole->moleState(), State::SHOW);
    f.world.RunFor(0.02, 0.01);
    EXPECT_EQ(f.mole->moleState(), State::WAIT);
    f.world.RunFor(1.45, 0.01);
    EXPECT_EQ(f.mole->moleState(), State::WAIT);
    f.world.RunFor(0.1, 0.01);
    EXPECT_EQ(f.mole->moleState(), State::HIDE);
    EXPECT_TRUE(f.mole->Kickable()) << "still kickable while sinking untouched";
    f.world.RunFor(0.25, 0.01);
    EXPECT_EQ(f.mole->moleState(), State::IDLE);
    EXPECT_FALSE(f.mole->Kickable());
    EXPECT_EQ(f.idles, 1);
    f.world.RunFor(1.0);
    EXPECT_EQ(f.idles, 1);
}

TEST(LittleMoleController, KickScoresByStateThenSinksUnkickable) {
    struct Case {
        double after;  // seconds after Show; negative: never shown
        State before;
        int points;
    };
    // The later the kick, the less it earns: 3, 2, then 1. A mole never shown earns 0, yet the
    // kick still sends it to HIDE, so the checks below hold for that row too.
    const std::vector<Case> cases = {{-1.0, State::IDLE, 0},
                                     {0.1, State::SHOW, 3},
                                     {1.0, State::WAIT, 2},
                                     {1.85, State::HIDE, 1}};
    for (const Case& c : cases) {
        MoleFixture f;
        if (c.after >= 0.0) {
            f.mole->Show();
            f.world.RunFor(c.after, 0.01);
        }
        ASSERT_EQ(f.mole->moleState(), c.before);
        EXPECT_EQ(f.mole->OnLittleMoleKicked(), c.points);
        EXPECT_EQ(f.mole->moleState(), State::HIDE);
        EXPECT_FALSE(f.mole->Kickable());
        EXPECT_EQ(f.mole->OnLittleMoleKicked(), 1) << "a kicked mole gives 1 more";
        f.world.RunFor(0.5);
        EXPECT_EQ(f.mole->moleState(), State::IDLE);
        EXPECT_EQ(f.idles, 1);
    }
}

// Shown in the frame its object first wakes: the start step must not undo it, or its
// hole would stay busy for good.
TEST(LittleMoleController, ShowBeforeItsFirstFrameIsKept) {
    engine::TestWorld world;
    auto& mole = world->CreateObject("Mole").AddComponent<LittleMoleController>();
    int idles = 0;
    mole.OnStateIdle = [&] { ++idles; };
    mole.Show();
    // Longer than a whole cycle, which the test above sees finished by 2.11 s.
    world.RunFor(2.2);
    EXPECT_EQ(idles, 1);
}

}  // namespace
}  // namespace teleop
