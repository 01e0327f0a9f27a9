#pragma once

#include <memory>

#include "engine/xr/account_service.hpp"
#include "engine/xr/avatar_service.hpp"
#include "engine/xr/body_tracking_service.hpp"
#include "engine/xr/controller_input.hpp"
#include "engine/xr/display.hpp"

namespace engine::xr {

// Where components reach the headset's services. Until something is installed,
// each accessor gives the host simulation (engine::xr::sim), made on first use.
// The accessors may be called from any thread. Install and Reset only while no
// other thread uses the services (host start-up, a test's set-up and tear-down):
// the registry lets the previous implementation go at once, so a thread that may
// run on past that holds what it reads through a Shared... accessor.
class Services {
  public:
    static BodyTrackingService& BodyTracking();
    static ControllerInput& Controllers();
    static AccountService& Account();
    static AvatarService& Avatar();
    static xr::Display& Display();
    // The current controllers, co-owned: for a thread that may outlive the entry (one
    // left running past its join limit, or still running while the process exits).
    static std::shared_ptr<ControllerInput> SharedControllers();

    // Null leaves the current one in place.
    static void Install(std::shared_ptr<BodyTrackingService> service);
    static void Install(std::shared_ptr<ControllerInput> service);
    static void Install(std::shared_ptr<AccountService> service);
    static void Install(std::shared_ptr<AvatarService> service);
    static void Install(std::shared_ptr<xr::Display> service);

    // Back to the simulation, made afresh on next use.
    static void Reset();
};

}  // namespace engine::xr
