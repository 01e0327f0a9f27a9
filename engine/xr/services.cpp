/*
 * Holds one process-wide slot for each service and fills it with the host simulation the first
 * time it is read while empty. The Services functions only pick a slot and pass it a factory or a
 * replacement. Each slot pairs an owning shared_ptr, changed under its mutex, with an atomic
 * pointer that lets later reads skip the lock.
 */
#include "engine/xr/services.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "engine/xr/sim/sim_account.hpp"
#include "engine/xr/sim/sim_avatar.hpp"
#include "engine/xr/sim/sim_body_tracking.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "engine/xr/sim/sim_display.hpp"

namespace engine::xr {
namespace {

// One installed implementation: owned here, read through an atomic pointer so
// the sender thread never sees a half-written slot.
template <class Interface>
class Slot {
  public:
    // Returns a plain reference that does not extend the service's life: it dangles once Install
    // or Reset drops the last owner.
    template <class Make>
    Interface& Get(Make&& make) {
        if (Interface* current = current_.load(std::memory_order_acquire)) return *current;
        std::lock_guard lock(mutex_);
        // Checked again under the lock: if two threads both read null above, the first makes the
        // service and the second finds owner_ set and returns the same object. The factory runs
        // with the mutex held, so it must not reach back into this slot.
        if (!owner_) {
            owner_ = make();
            current_.store(owner_.get(), std::memory_order_release);
        }
        return *owner_;
    }
    // Takes the lock each time because copying owner_ must not overlap a change to it. It also
    // publishes the pointer, so a later Get returns the same object.
    template <class Make>
    std::shared_ptr<Interface> Share(Make&& make) {
        std::lock_guard lock(mutex_);
        if (!owner_) {
            owner_ = make();
            current_.store(owner_.get(), std::memory_order_release);
        }
        return owner_;
    }
    void Install(std::shared_ptr<Interface> service) {
        if (!service) return;
        std::lock_guard lock(mutex_);
        owner_ = std::move(service);
        current_.store(owner_.get(), std::memory_order_release);
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        // Cleared before the owner lets go, so the lock-free path in Get stops handing out the
        // object before it can be destroyed. With both fields empty, the next read calls the
        // factory again.
        current_.store(nullptr, std::memory_order_release);
        owner_.reset();
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<Interface> owner_;
    std::atomic<Interface*> current_{nullptr};
};

struct Registry {
    Slot<BodyTrackingService> bodyTracking;
    Slot<ControllerInput> controllers;
    Slot<AccountService> account;
    Slot<AvatarService> avatar;
    Slot<xr::Display> display;
};

// The function-local static is built on first call, and the language makes that initialization
// happen once even with several threads arriving together.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

BodyTrackingService& Services::BodyTracking() {
    return TheRegistry().bodyTracking.Get([] { return std::make_shared<sim::SimBodyTracking>(); });
}

ControllerInput& Services::Controllers() {
    return TheRegistry().controllers.Get([] { return std::make_shared<sim::SimControllers>(); });
}

std::shared_ptr<ControllerInput> Services::SharedControllers() {
    return TheRegistry().controllers.Share([] { return std::make_shared<sim::SimControllers>(); });
}

AccountService& Services::Account() {
    return TheRegistry().account.Get([] { return std::make_shared<sim::SimAccount>(); });
}

AvatarService& Services::Avatar() {
    return TheRegistry().avatar.Get([] { return std::make_shared<sim::SimAvatar>(); });
}

xr::Display& Services::Display() {
    return TheRegistry().display.Get([] { return std::make_shared<sim::SimDisplay>(); });
}

void Services::Install(std::shared_ptr<BodyTrackingService> service) {
    TheRegistry().bodyTracking.Install(std::move(service));
}
void Services::Install(std::shared_ptr<ControllerInput> service) {
    TheRegistry().controllers.Install(std::move(service));
}
void Services::Install(std::shared_ptr<AccountService> service) {
    TheRegistry().account.Install(std::move(service));
}
void Services::Install(std::shared_ptr<AvatarService> service) {
    TheRegistry().avatar.Install(std::move(service));
}
void Services::Install(std::shared_ptr<xr::Display> service) {
    TheRegistry().display.Install(std::move(service));
}

void Services::Reset() {
    Registry& registry = TheRegistry();
    registry.bodyTracking.Reset();
    registry.controllers.Reset();
    registry.account.Reset();
    registry.avatar.Reset();
    registry.display.Reset();
}

}  // namespace engine::xr
