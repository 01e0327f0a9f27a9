#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "engine/xr/controller_input.hpp"
#include "engine/xr/sim/sim_clock.hpp"
#include "engine/xr/sim/walking_operator.hpp"

namespace engine::xr::sim {

// Two controllers whose every input is set by the caller (the host's keyboard
// stand-ins, a test). With FollowWalker, the pose of each controller follows the
// walking operator's hand on the clock; buttons stay as set. Every member may be
// called from any thread; a change of the grip press raises that hand's grip
// action on the calling thread (drive it from the main thread).
class SimControllers : public ControllerInput {
  public:
    enum class Motion { Still, FollowWalker };

    static constexpr std::int32_t kDefaultDeviceType = 6;
    static constexpr float kGripPressThreshold = 0.5f;

    explicit SimControllers(Motion motion = Motion::FollowWalker,
                            SimClock clock = SteadyClockFromNow(),
                            WalkingOperator walker = WalkingOperator{});

    ControllerDevice GetDevice(ControllerHand hand) const override;
    bool IsValid(ControllerDevice device) const override;
    bool TryReadState(ControllerDevice device, ControllerState& out) const override;
    std::int32_t ControllerDeviceType() const override { return deviceType_.load(); }
    bool RecenterInputSources() override;
    InputAction& GripAction(ControllerHand hand) override;

    // Disconnecting invalidates the hand's handle; reconnecting gives a new one.
    void SetConnected(ControllerHand hand, bool connected);
    // Replaces the whole state at once (a reader sees the old or the new one).
    void SetState(ControllerHand hand, const ControllerState& state);
    // The state as set (the pose without the motion).
    ControllerState State(ControllerHand hand) const;
    void SetPrimaryButton(ControllerHand hand, bool pressed);
    void SetSecondaryButton(ControllerHand hand, bool pressed);
    void SetGrip(ControllerHand hand, float value);
    void SetTrigger(ControllerHand hand, float value);
    void SetThumbstick(ControllerHand hand, glm::vec2 value);
    void SetThumbstickReadable(ControllerHand hand, bool readable);
    void SetPose(ControllerHand hand, glm::vec3 position, glm::quat rotation);
    void SetMotion(Motion motion) { motion_.store(motion); }

    void SetDeviceType(std::int32_t code) { deviceType_.store(code); }
    void SetRecenterResult(bool result) { recenterResult_.store(result); }
    int recenterCount() const { return recenterCount_.load(); }

  private:
    struct HandState {
        bool connected = true;
        std::uint64_t id = 0;
        ControllerState state;
    };
    template <class Change>
    void Modify(ControllerHand hand, Change&& change);
    int Slot(ControllerHand hand) const { return hand == ControllerHand::Left ? 0 : 1; }

    SimClock clock_;
    WalkingOperator walker_;
    std::atomic<Motion> motion_;
    std::atomic<std::int32_t> deviceType_{kDefaultDeviceType};
    std::atomic<bool> recenterResult_{true};
    std::atomic<int> recenterCount_{0};
    mutable std::mutex mutex_;
    std::array<HandState, 2> hands_;
    std::array<InputAction, 2> grips_;
};

}  // namespace engine::xr::sim
