/*
 * Checks the simulated controllers: setters change one hand's state, readers fetch a device handle
 * for the hand and copy the state out through it. A handle is valid only while that connection
 * lasts, so a reader tests it and fetches a new one after a dropout. One test runs two readers
 * against a writer to show that a state is copied as a whole; the others follow handles, setters,
 * the grip action's events and the motion that takes hand positions from the walking operator.
 */
#include "engine/xr/sim/sim_controllers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace engine::xr::sim {
namespace {

using Hand = ControllerHand;

// One value written into every field, so a torn read shows as a mismatch.
ControllerState Stamped(int n) {
    // Cycles through 1000 values, e.g. n = 2750 gives 0.75, hence a thumbstick of {0.75, -0.75}
    // and a position of {0.75, 1.5, 2.25}. The buttons take opposite values from the parity of n.
    const float v = static_cast<float>(n % 1000) / 1000.0f;
    ControllerState state;
    state.primaryButton = n % 2 == 0;
    state.secondaryButton = n % 2 != 0;
    state.grip = v;
    state.trigger = v;
    state.thumbstickReadable = n % 3 != 0;
    state.thumbstick = {v, -v};
    state.position = {v, 2.0f * v, 3.0f * v};
    return state;
}

// Derives the other fields from the grip and compares exactly. That works in floating point
// because the same operations on the same value give the same result. Exactly one button must be
// down, so a state that was never stamped does not pass.
bool Consistent(const ControllerState& s) {
    const float v = s.grip;
    return s.trigger == v && s.thumbstick.x == v && s.thumbstick.y == -v && s.position.x == v &&
           s.position.y == 2.0f * v && s.primaryButton != s.secondaryButton;
}

// The main thread and the sender read both hands while a writer changes whole
// states and a hand drops out and comes back; each reader keeps its handle in an
// atomic and re-fetches it when invalid, as the link does.
TEST(SimControllers, ConcurrentReadsNeverTear) {
    // Still leaves the positions as they were set. Following the walker would replace them, and
    // every read would look torn.
    SimControllers controllers(SimControllers::Motion::Still);
    std::atomic<bool> done{false};
    std::atomic<long> torn{0};
    std::atomic<long> reads{0};
    // Both readers share these handles, so one may store a new handle while the other loads it.
    std::atomic<ControllerDevice> shared[2] = {controllers.GetDevice(Hand::Left),
                                               controllers.GetDevice(Hand::Right)};

    auto reader = [&] {
        while (!done.load()) {
            for (int h = 0; h < 2; ++h) {
                const Hand hand = h == 0 ? Hand::Left : Hand::Right;
                if (!controllers.IsValid(shared[h].load())) {
                    shared[h].store(controllers.GetDevice(hand));
                }
                ControllerState state;
                // The hand can drop out between the validity check and this read. The read then
                // returns false, nothing is counted, and the next round tries again.
                if (controllers.TryReadState(shared[h].load(), state)) {
                    reads.fetch_add(1);
                    if (!Consistent(state)) torn.fetch_add(1);
                }
            }
        }
    };
    for (int h = 0; h < 2; ++h) {
        // Both hands get a stamped state before the readers start, because the default state has
        // neither button down and would be counted as torn.
        controllers.SetState(h == 0 ? Hand::Left : Hand::Right, Stamped(1));
    }
    std::thread mainReader(reader);
    std::thread senderReader(reader);
    // The writer goes on until the readers have read: on a loaded machine it could
    // otherwise finish before either reader is first scheduled.
    std::thread writer([&] {
        for (int n = 2; n < 20000 || reads.load() < 1000; ++n) {
            // Even numbers go to the left hand and odd ones to the right, so both change all the
            // time.
            controllers.SetState(n % 2 == 0 ? Hand::Left : Hand::Right, Stamped(n));
            // The right hand is away for half of each thousand writes, e.g. from 2000 until 2500,
            // so readers meet invalid handles and new connections again and again.
            if (n % 1000 == 0) controllers.SetConnected(Hand::Right, false);
            if (n % 1000 == 500) controllers.SetConnected(Hand::Right, true);
        }
        // The readers loop until this is set, so it must follow the last write; joining them
        // without it would never return.
        done.store(true);
    });
    writer.join();
    mainReader.join();
    senderReader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(SimControllers, HandlesTurnInvalidWithTheirDevice) {
    SimControllers controllers(SimControllers::Motion::Still);
    SimControllers other(SimControllers::Motion::Still);
    const ControllerDevice left = controllers.GetDevice(Hand::Left);
    EXPECT_TRUE(controllers.IsValid(left));
    EXPECT_FALSE(controllers.IsValid(ControllerDevice{}));
    // A handle belongs to the instance that gave it out, even when the other one has the same hand
    // connected.
    EXPECT_FALSE(controllers.IsValid(other.GetDevice(Hand::Left)));
    EXPECT_NE(left, controllers.GetDevice(Hand::Right));

    controllers.SetConnected(Hand::Left, false);
    EXPECT_FALSE(controllers.IsValid(left));
    // A default-constructed handle stands for "no device", which is what a disconnected hand
    // returns.
    EXPECT_EQ(controllers.GetDevice(Hand::Left), ControllerDevice{});
    ControllerState untouched;
    // A value the simulation would not produce by itself, so that any write by the failing read is
    // noticed.
    untouched.grip = 0.25f;
    EXPECT_FALSE(controllers.TryReadState(left, untouched));
    EXPECT_EQ(untouched.grip, 0.25f);

    controllers.SetConnected(Hand::Left, true);
    const ControllerDevice again = controllers.GetDevice(Hand::Left);
    EXPECT_TRUE(controllers.IsValid(again));
    // Reconnecting gives a new handle instead of reviving the old one, so a holder of the old
    // handle has to fetch again.
    EXPECT_NE(again, left);
    EXPECT_FALSE(controllers.IsValid(left));
}

TEST(SimControllers, SettersReachTheReading) {
    SimControllers controllers(SimControllers::Motion::Still);
    controllers.SetPrimaryButton(Hand::Right, true);
    controllers.SetTrigger(Hand::Right, 0.75f);
    controllers.SetThumbstick(Hand::Right, {0.5f, -1.0f});
    // Set on the left hand while the other setters go to the right, so the checks below also show
    // that the hands do not affect each other.
    controllers.SetThumbstickReadable(Hand::Left, false);
    ControllerState right, left;
    ASSERT_TRUE(controllers.TryReadState(controllers.GetDevice(Hand::Right), right));
    ASSERT_TRUE(controllers.TryReadState(controllers.GetDevice(Hand::Left), left));
    EXPECT_TRUE(right.primaryButton);
    EXPECT_FALSE(right.secondaryButton);
    EXPECT_EQ(right.trigger, 0.75f);
    EXPECT_EQ(right.thumbstick, glm::vec2(0.5f, -1.0f));
    EXPECT_TRUE(right.thumbstickReadable);
    EXPECT_FALSE(left.thumbstickReadable);
    EXPECT_FALSE(left.primaryButton);
    controllers.SetDeviceType(10);
    EXPECT_EQ(controllers.ControllerDeviceType(), 10);
}

// The grip action is pressed strictly above 0.5; a change raises Started or
// Canceled once, and losing the controller releases it.
TEST(SimControllers, GripActionFollowsTheGripValue) {
    SimControllers controllers(SimControllers::Motion::Still);
    std::vector<const char*> events;
    InputAction& grip = controllers.GripAction(Hand::Left);
    grip.AddStarted([&] { events.push_back("started"); });
    const auto canceledId = grip.AddCanceled([&] { events.push_back("canceled"); });
    // In turn: 0.5 is not above the threshold, 0.6 starts, 0.9 changes nothing, 0.1 cancels, the
    // right hand's 1.0 does not reach this action, 1.0 starts again, and the disconnect cancels.
    controllers.SetGrip(Hand::Left, 0.5f);
    controllers.SetGrip(Hand::Left, 0.6f);
    controllers.SetGrip(Hand::Left, 0.9f);
    controllers.SetGrip(Hand::Left, 0.1f);
    controllers.SetGrip(Hand::Right, 1.0f);
    controllers.SetGrip(Hand::Left, 1.0f);
    controllers.SetConnected(Hand::Left, false);
    EXPECT_EQ(events, (std::vector<const char*>{"started", "canceled", "started", "canceled"}));
    EXPECT_TRUE(controllers.GripAction(Hand::Right).IsPressed());

    // With this handler gone, the release below adds no event, so the fifth and last entry is the
    // start raised by reconnecting.
    grip.Remove(canceledId);
    controllers.SetConnected(Hand::Left, true);  // grip still 1.0: pressed again
    controllers.SetGrip(Hand::Left, 0.0f);
    EXPECT_EQ(events.size(), 5u);
    EXPECT_STREQ(events.back(), "started");
}

TEST(SimControllers, FollowTheWalkersHandsOnTheClock) {
    double now = 0.3;
    const WalkingOperator walker;
    // The clock is captured by reference and asked at each read, so changing now moves the hand
    // without any setter call.
    SimControllers controllers(
        SimControllers::Motion::FollowWalker, [&now] { return now; }, walker);
    controllers.SetTrigger(Hand::Left, 0.4f);
    ControllerState first, second;
    ASSERT_TRUE(controllers.TryReadState(controllers.GetDevice(Hand::Left), first));
    now = 0.6;
    ASSERT_TRUE(controllers.TryReadState(controllers.GetDevice(Hand::Left), second));
    EXPECT_EQ(first.position, walker.Hand(0.3, Hand::Left).position);
    EXPECT_EQ(second.position, walker.Hand(0.6, Hand::Left).position);
    EXPECT_NE(first.position, second.position);
    // Only the position follows the walker; the trigger set before the first read is still there
    // after the clock has moved.
    EXPECT_EQ(second.trigger, 0.4f);
}

}  // namespace
}  // namespace engine::xr::sim
