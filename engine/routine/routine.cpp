/*
 * Implements the suspension side of routines: an awaiter records in the task what is waited for
 * and which coroutine frame to resume, and the scheduler acts on that later. Awaiting a nested
 * routine moves leaf to the child, and the child's end moves it back to the parent. The end of the
 * outermost routine marks the task finished and passes its exception on.
 */
#include "engine/routine/routine.hpp"

#include "engine/routine/routine_scheduler.hpp"

namespace engine {

namespace detail {

void RoutineTask::Suspend(std::coroutine_handle<> handle, WaitKind kind) {
    leaf = handle;
    wait = kind;
    suspendFrame = scheduler->frame();
    suspendedAtEndOfFrame = scheduler->inEndOfFrame();
}

RoutineTask::~RoutineTask() {
    if (root) root.destroy();
}

}  // namespace detail

bool Routine::WaitAwaiter::await_ready() const {
    if (kind != detail::WaitKind::Until) return false;
    return !until || until();
}

void Routine::WaitAwaiter::await_suspend(std::coroutine_handle<> handle) {
    task->Suspend(handle, kind);
    task->due = task->scheduler->time() + seconds;
    task->until = std::move(until);
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(
    std::coroutine_handle<> parent) noexcept {
    child.promise().task = task;
    child.promise().continuation = parent;
    task->leaf = child;
    return child;
}

void Routine::ChildAwaiter::await_resume() {
    if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle handle) noexcept {
    promise_type& promise = handle.promise();
    if (promise.continuation) {
        if (promise.task != nullptr) promise.task->leaf = promise.continuation;
        return promise.continuation;
    }
    if (promise.task != nullptr) {
        promise.task->finished = true;
        promise.task->error = promise.error;
        promise.task->leaf = {};
    }
    // Gives control back to the caller of resume; the finished frame stays suspended until it is
    // destroyed.
    return std::noop_coroutine();
}

}  // namespace engine
