#include "engine/xr/main_thread_dispatch.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "engine/core/world.hpp"

namespace engine::xr {
namespace {

struct DispatchState {
    std::mutex mutex;
    MainThreadDispatch::Poster poster;
    std::deque<std::function<void()>> pending;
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
        std::lock_guard lock(state.mutex);
        poster = state.poster;
        if (!poster) {
            if (World* world = World::Current()) {
                world->Post(std::move(action));
                return;
            }
            state.pending.push_back(std::move(action));
            return;
        }
    }
    poster(std::move(action));
}

std::size_t MainThreadDispatch::RunPending() {
    DispatchState& state = State();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(state.mutex);
        batch.swap(state.pending);
    }
    for (auto& action : batch) {
        if (action) action();
    }
    return batch.size();
}

void MainThreadDispatch::SetPoster(Poster poster) {
    DispatchState& state = State();
    std::lock_guard lock(state.mutex);
    state.poster = std::move(poster);
}

}  // namespace engine::xr
