#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

// A callback list that may be raised and changed from any thread. A raise
// calls a snapshot of the list, so listeners may add or remove listeners
// (themselves included) while it runs. A listener removed before its turn in a
// raise that is in flight is skipped; a call that has already begun on another
// thread is not waited for, so listeners that may be destroyed meanwhile must
// hold weak references to what they touch.
template <class... Args>
class Event {
  public:
    using Callback = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    ListenerId AddListener(Callback callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        std::lock_guard lock(mutex_);
        entry->id = nextId_++;
        entries_.push_back(entry);
        return entry->id;
    }

    void RemoveListener(ListenerId id) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->live.store(false, std::memory_order_release);
                entries_.erase(it);
                return;
            }
        }
    }

    void RemoveAllListeners() {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) entry->live.store(false, std::memory_order_release);
        entries_.clear();
    }

    void Invoke(Args... args) {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (auto& entry : snapshot) {
            if (entry->live.load(std::memory_order_acquire) && entry->callback) {
                entry->callback(args...);
            }
        }
    }

    std::size_t ListenerCount() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

  private:
    struct Entry {
        ListenerId id = 0;
        Callback callback;
        std::atomic<bool> live{true};
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace engine
