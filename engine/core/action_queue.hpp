#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

// Actions posted from any thread, run by the thread that owns the queue. The lock is
// held only to move the actions in and out, so an action may post again.
class ActionQueue {
  public:
    void Post(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(std::move(action));
    }

    // Everything posted so far, in posting order; the queue is left empty.
    std::vector<std::function<void()>> TakeAll() {
        std::vector<std::function<void()>> taken;
        std::lock_guard lock(mutex_);
        taken.swap(actions_);
        return taken;
    }

    // Runs what was posted so far; returns how many actions ran.
    std::size_t RunAll() {
        auto actions = TakeAll();
        for (auto& action : actions) {
            if (action) action();
        }
        return actions.size();
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> actions_;
};

}  // namespace engine
