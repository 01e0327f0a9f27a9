/*
 * Keeps the list of step-action handlers and calls them in subscription order. The mutex guards
 * the list and the id counter, and is held only while these are touched, not while a handler runs.
 */
#include "engine/xr/body_tracking_service.hpp"

#include <algorithm>

namespace engine::xr {

BodyTrackingService::BodyTrackingService() = default;
BodyTrackingService::~BodyTrackingService() = default;

BodyTrackingService::HandlerId BodyTrackingService::AddStepActionHandler(
    StepActionHandler handler) {
    std::lock_guard lock(handlersMutex_);
    const HandlerId id = nextId_++;
    // Shared, so a handler that removes itself stays alive through the snapshot until its call
    // returns.
    handlers_.push_back({id, std::make_shared<StepActionHandler>(std::move(handler))});
    return id;
}

void BodyTrackingService::RemoveStepActionHandler(HandlerId id) {
    std::lock_guard lock(handlersMutex_);
    std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
}

std::size_t BodyTrackingService::StepActionHandlerCount() const {
    std::lock_guard lock(handlersMutex_);
    return handlers_.size();
}

void BodyTrackingService::RaiseStepAction(std::int32_t joint, std::uint32_t action) {
    // Snapshot: a handler may unsubscribe (or subscribe) while the event runs; one
    // removed during the raise is not called afterwards.
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(handlersMutex_);
        // Handlers added during this raise are not in the copy and first run at the next one.
        snapshot = handlers_;
    }
    for (const Entry& entry : snapshot) {
        bool stillSubscribed = false;
        {
            std::lock_guard lock(handlersMutex_);
            stillSubscribed = std::any_of(handlers_.begin(), handlers_.end(),
                                          [&](const Entry& e) { return e.id == entry.id; });
        }
        // Called with the mutex released: std::mutex is not recursive, so a handler that
        // subscribes or unsubscribes would otherwise deadlock. Empty functions are skipped, as
        // calling one throws.
        if (stillSubscribed && *entry.handler) (*entry.handler)(joint, action);
    }
}

}  // namespace engine::xr
