/*
 * Keeps a mutex-guarded list of handlers tagged by phase and turns changes of the pressed state
 * into calls. SetPressed flips the state and copies the matching entries under the lock, then
 * calls them in the order they were added with the lock released.
 */
#include "engine/xr/input_action.hpp"

#include <algorithm>
#include <utility>

namespace engine::xr {

InputAction::HandlerId InputAction::AddStarted(Handler handler) {
    return Add(Phase::Started, std::move(handler));
}

InputAction::HandlerId InputAction::AddCanceled(Handler handler) {
    return Add(Phase::Canceled, std::move(handler));
}

InputAction::HandlerId InputAction::Add(Phase phase, Handler handler) {
    std::lock_guard lock(mutex_);
    const HandlerId id = nextId_++;
    handlers_.push_back({id, phase, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void InputAction::Remove(HandlerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
}

std::size_t InputAction::HandlerCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

bool InputAction::IsPressed() const {
    std::lock_guard lock(mutex_);
    return pressed_;
}

void InputAction::SetPressed(bool pressed) {
    std::vector<Entry> snapshot;
    const Phase phase = pressed ? Phase::Started : Phase::Canceled;
    {
        std::lock_guard lock(mutex_);
        // A repeated value ends here, so true, true, false raises Started once and Canceled once.
        if (pressed_ == pressed) return;
        pressed_ = pressed;
        for (const Entry& entry : handlers_) {
            if (entry.phase == phase) snapshot.push_back(entry);
        }
    }
    // Outside the lock: handlers attach and detach handlers (ray mode switches).
    for (const Entry& entry : snapshot) {
        bool attached = false;
        {
            // An earlier handler in this pass may have removed this one, so its id is looked up
            // again. The snapshot's shared_ptr keeps a handler alive while it removes itself.
            std::lock_guard lock(mutex_);
            attached = std::any_of(handlers_.begin(), handlers_.end(),
                                   [&](const Entry& e) { return e.id == entry.id; });
        }
        if (attached && *entry.handler) (*entry.handler)();
    }
}

}  // namespace engine::xr
