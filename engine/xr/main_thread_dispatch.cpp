/*
 * Routes an action to the installed poster, else to the current World, else to a pending queue
 * that RunPending drains. The state is shared by all callers and created on first use.
 */
#include "engine/xr/main_thread_dispatch.hpp"

#include <mutex>
#include <utility>

#include "engine/core/action_queue.hpp"
#include "engine/core/world.hpp"

namespace engine::xr {
namespace {

struct DispatchState {
    std::mutex mutex;  // guards the poster
    MainThreadDispatch::Poster poster;
    ActionQueue pending;  // waits for RunPending while there is no world
};

DispatchState& State() {
    static DispatchState state;
    return state;
}

}  // namespace

void MainThreadDispatch::Post(std::function<void()> action) {
    DispatchState& state = State();
    MainThreadDispatch::Poster poster;
    {
        // The choice and the default delivery happen under one lock, so SetPoster cannot take
        // effect between them.
        std::lock_guard lock(state.mutex);
        poster = state.poster;
        if (!poster) {
            if (World* world = World::Current()) {
                world->Post(std::move(action));
                return;
            }
            state.pending.Post(std::move(action));
            return;
        }
    }
    // Called on a copy with the lock released, so a poster may itself call Post without
    // deadlocking.
    poster(std::move(action));
}

std::size_t MainThreadDispatch::RunPending() {
    return State().pending.RunAll();
}

void MainThreadDispatch::SetPoster(Poster poster) {
    DispatchState& state = State();
    std::lock_guard lock(state.mutex);
    state.poster = std::move(poster);
}

}  // namespace engine::xr
