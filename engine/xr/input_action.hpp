#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine::xr {

// A button-like input action (e.g. a hand's grip): raises Started when it becomes
// pressed and Canceled when it is released. Raised on the thread that drives the
// action; the platform drives it on the main thread.
class InputAction {
  public:
    using Handler = std::function<void()>;
    using HandlerId = std::uint64_t;

    HandlerId AddStarted(Handler handler);
    HandlerId AddCanceled(Handler handler);
    void Remove(HandlerId id);
    std::size_t HandlerCount() const;

    bool IsPressed() const;
    // Drives the action: a change of the pressed state raises Started or Canceled.
    void SetPressed(bool pressed);

  private:
    enum class Phase { Started, Canceled };
    struct Entry {
        HandlerId id;
        Phase phase;
        std::shared_ptr<Handler> handler;
    };
    HandlerId Add(Phase phase, Handler handler);

    mutable std::mutex mutex_;
    std::vector<Entry> handlers_;
    HandlerId nextId_ = 1;
    bool pressed_ = false;
};

}  // namespace engine::xr
