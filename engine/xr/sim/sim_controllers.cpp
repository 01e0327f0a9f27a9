/*
 * Keeps the state of two controllers behind one mutex, so that setters and readers may run on
 * different threads. Each setter hands a small change to Modify, which applies it under the lock,
 * works out whether the grip is pressed and passes that on after unlocking. Readers look a hand up
 * by its device id and copy its state under the same lock; the walker's pose is laid over that
 * copy afterwards.
 */
#include "engine/xr/sim/sim_controllers.hpp"

#include <utility>

namespace engine::xr::sim {
namespace {

// One counter serves all instances, so a handle from one SimControllers does not match a hand of
// another. It starts at 1 because id 0 is rejected as no device.
std::uint64_t NextDeviceId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace

SimControllers::SimControllers(Motion motion, SimClock clock, WalkingOperator walker)
    : clock_(clock ? std::move(clock) : SteadyClockFromNow()),
      walker_(std::move(walker)),
      motion_(motion) {
    for (HandState& hand : hands_) hand.id = NextDeviceId();
}

ControllerDevice SimControllers::GetDevice(ControllerHand hand) const {
    std::lock_guard lock(mutex_);
    const HandState& state = hands_[Slot(hand)];
    return state.connected ? ControllerDevice{state.id} : ControllerDevice{};
}

bool SimControllers::IsValid(ControllerDevice device) const {
    if (device.id == 0) return false;
    std::lock_guard lock(mutex_);
    for (const HandState& hand : hands_) {
        if (hand.connected && hand.id == device.id) return true;
    }
    return false;
}

bool SimControllers::TryReadState(ControllerDevice device, ControllerState& out) const {
    if (device.id == 0) return false;
    ControllerState state;
    ControllerHand which = ControllerHand::Left;
    {
        std::lock_guard lock(mutex_);
        const HandState* found = nullptr;
        for (int slot = 0; slot < 2; ++slot) {
            if (hands_[slot].connected && hands_[slot].id == device.id) {
                found = &hands_[slot];
                which = slot == 0 ? ControllerHand::Left : ControllerHand::Right;
            }
        }
        if (found == nullptr) return false;
        // With a copy in hand the lock can go, so the clock and the walker run without blocking
        // the setters.
        state = found->state;
    }
    if (motion_.load() == Motion::FollowWalker) {
        const WalkingOperator::HandPose pose = walker_.Hand(clock_(), which);
        state.position = pose.position;
        state.rotation = pose.rotation;
    }
    // Written only on success; a stale handle leaves the caller's value untouched.
    out = state;
    return true;
}

bool SimControllers::RecenterInputSources() {
    recenterCount_.fetch_add(1);
    return recenterResult_.load();
}

InputAction& SimControllers::GripAction(ControllerHand hand) {
    return grips_[Slot(hand)];
}

template <class Change>
void SimControllers::Modify(ControllerHand hand, Change&& change) {
    bool gripPressed = false;
    {
        std::lock_guard lock(mutex_);
        HandState& state = hands_[Slot(hand)];
        change(state);
        // The comparison is strict: a grip of 0.5 is not pressed, 0.51 is. A disconnected hand
        // counts as released whatever its stored grip, so reconnecting with the grip still at 1
        // presses it again.
        gripPressed = state.connected && state.state.grip > kGripPressThreshold;
    }
    // Outside the lock: grip handlers may read the controllers.
    grips_[Slot(hand)].SetPressed(gripPressed);
}

void SimControllers::SetConnected(ControllerHand hand, bool connected) {
    Modify(hand, [connected](HandState& state) {
        // Connecting a hand that is already connected keeps its id, so handles already given out
        // stay valid.
        if (connected && !state.connected) state.id = NextDeviceId();
        state.connected = connected;
    });
}

void SimControllers::SetState(ControllerHand hand, const ControllerState& value) {
    Modify(hand, [&value](HandState& state) { state.state = value; });
}

ControllerState SimControllers::State(ControllerHand hand) const {
    std::lock_guard lock(mutex_);
    return hands_[Slot(hand)].state;
}

void SimControllers::SetPrimaryButton(ControllerHand hand, bool pressed) {
    Modify(hand, [pressed](HandState& state) { state.state.primaryButton = pressed; });
}

void SimControllers::SetSecondaryButton(ControllerHand hand, bool pressed) {
    Modify(hand, [pressed](HandState& state) { state.state.secondaryButton = pressed; });
}

void SimControllers::SetGrip(ControllerHand hand, float value) {
    Modify(hand, [value](HandState& state) { state.state.grip = value; });
}

void SimControllers::SetTrigger(ControllerHand hand, float value) {
    Modify(hand, [value](HandState& state) { state.state.trigger = value; });
}

void SimControllers::SetThumbstick(ControllerHand hand, glm::vec2 value) {
    Modify(hand, [value](HandState& state) { state.state.thumbstick = value; });
}

void SimControllers::SetThumbstickReadable(ControllerHand hand, bool readable) {
    Modify(hand, [readable](HandState& state) { state.state.thumbstickReadable = readable; });
}

void SimControllers::SetPose(ControllerHand hand, glm::vec3 position, glm::quat rotation) {
    // Capturing by reference works because Modify runs the change before it returns.
    Modify(hand, [&](HandState& state) {
        state.state.position = position;
        state.state.rotation = rotation;
    });
}

}  // namespace engine::xr::sim
