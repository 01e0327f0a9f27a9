#pragma once

#include <atomic>

namespace engine {

// Completion of an asynchronous scene load; polled by routines on the main thread.
class AsyncOperation {
  public:
    bool isDone() const { return done_.load(std::memory_order_acquire); }
    float progress() const { return isDone() ? 1.0f : 0.0f; }
    // False when the load could not happen (unknown scene); isDone is then true at once.
    bool succeeded() const { return succeeded_.load(std::memory_order_acquire); }

    void Complete(bool succeeded) {
        succeeded_.store(succeeded, std::memory_order_release);
        done_.store(true, std::memory_order_release);
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> succeeded_{false};
};

}  // namespace engine
