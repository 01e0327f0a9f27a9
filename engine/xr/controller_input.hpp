#pragma once

#include <atomic>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/xr/input_action.hpp"

namespace engine::xr {

enum class ControllerHand : std::uint8_t { Left = 0, Right = 1 };

// Handle of a connected controller. A plain 8-byte value so that holders shared
// between threads can keep it in a std::atomic; id 0 is no device. Each connection
// of a device gets a new process-unique id, so a handle of a device that has gone
// (or of another ControllerInput) stays invalid.
struct ControllerDevice {
    std::uint64_t id = 0;
    friend bool operator==(ControllerDevice, ControllerDevice) = default;
};
static_assert(std::atomic<ControllerDevice>::is_always_lock_free);

// One whole reading of a controller, taken at one instant.
struct ControllerState {
    bool primaryButton = false;
    bool secondaryButton = false;
    float grip = 0.0f;     // 0..1
    float trigger = 0.0f;  // 0..1
    bool thumbstickReadable = true;
    glm::vec2 thumbstick{0.0f, 0.0f};      // -1..1 each
    glm::vec3 position{0.0f, 0.0f, 0.0f};  // tracking space, metres
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The headset's hand controllers. Every read may come from any thread (the main
// thread and the 100 Hz sender read at once); a read never tears.
class ControllerInput {
  public:
    virtual ~ControllerInput() = default;

    // The device now at that hand, or an invalid handle when none is connected.
    virtual ControllerDevice GetDevice(ControllerHand hand) const = 0;
    virtual bool IsValid(ControllerDevice device) const = 0;
    // The device's whole state; false (and `out` untouched) when the handle is invalid.
    virtual bool TryReadState(ControllerDevice device, ControllerState& out) const = 0;
    // Integer code of the connected controllers' type.
    virtual std::int32_t ControllerDeviceType() const = 0;
    // Re-centres the tracking origin of every input source; false when one refused.
    virtual bool RecenterInputSources() = 0;
    // The grip press of one hand as an input action (raised on the main thread).
    virtual InputAction& GripAction(ControllerHand hand) = 0;
};

}  // namespace engine::xr
