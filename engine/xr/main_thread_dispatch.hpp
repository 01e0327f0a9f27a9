#pragma once

#include <functional>

namespace engine::xr {

// How the headset services hand completions to the main thread. By default a
// completion goes to the current World's post queue (run in a later frame); with
// no World it waits in a queue of its own until RunPending().
class MainThreadDispatch {
  public:
    using Poster = std::function<void(std::function<void()>)>;

    // Thread-safe.
    static void Post(std::function<void()> action);
    // Runs what waits in the fallback queue (actions posted meanwhile wait for the
    // next call). Main thread. Returns the number run.
    static std::size_t RunPending();
    // Replaces the delivery (null restores the default). Not while posts are in flight.
    static void SetPoster(Poster poster);
};

}  // namespace engine::xr
