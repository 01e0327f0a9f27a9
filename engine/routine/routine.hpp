#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Behaviour;
class RoutineScheduler;
class Routine;

// Awaitables of a routine. Resumption points (see World::Step for the frame order):
//  - NextFrame: after Update of the next frame.
//  - WaitForSeconds(s): after Update of the first later frame whose frame time
//    is at least the frame time of the suspension + s (s <= 0: next frame).
//  - WaitUntil(pred): does not suspend when pred is already true; otherwise
//    pred is tested after Update of each later frame.
//  - EndOfFrame: after LateUpdate of this frame (of the next one when already
//    in the end-of-frame step).
//  - co_await OtherRoutine(): runs it nested, within the same routine, to its end;
//    an exception escaping it is rethrown at the co_await.
struct WaitForSeconds {
    explicit WaitForSeconds(double s) : seconds(s) {}
    double seconds;
};
struct NextFrame {};
struct EndOfFrame {};
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    std::function<bool()> predicate;
};

namespace detail {

enum class WaitKind { None, NextFrame, Seconds, Until, EndOfFrame };

// One started routine: the outermost coroutine frame and the innermost one
// that is suspended. Owned by the scheduler; frames are destroyed by it.
struct RoutineTask {
    RoutineScheduler* scheduler = nullptr;
    Behaviour* owner = nullptr;
    std::coroutine_handle<> root;
    std::coroutine_handle<> leaf;
    WaitKind wait = WaitKind::None;
    double due = 0.0;
    std::function<bool()> until;
    long long suspendFrame = 0;
    bool suspendedAtEndOfFrame = false;
    bool running = false;
    bool finished = false;
    bool stopped = false;
    std::exception_ptr error;

    void Suspend(std::coroutine_handle<> handle, WaitKind kind);
    ~RoutineTask();
};

}  // namespace detail

// Return type of a routine: `Routine Retry() { ...; co_await WaitForSeconds(0.2); }`.
// Lazy: nothing runs until Behaviour::StartRoutine (which runs it at once up to
// its first suspension) or until another routine co_awaits it. A member routine
// captures `this`; a lambda routine must not capture locals by reference.
class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct WaitAwaiter {
        detail::RoutineTask* task;
        detail::WaitKind kind;
        double seconds = 0.0;
        std::function<bool()> until;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };

    struct ChildAwaiter {
        detail::RoutineTask* task;
        Handle child;
        bool await_ready() const noexcept { return !child; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept;
        void await_resume();
    };

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle handle) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::RoutineTask* task = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() { error = std::current_exception(); }

        WaitAwaiter await_transform(WaitForSeconds wait) {
            return {task, detail::WaitKind::Seconds, wait.seconds, {}};
        }
        WaitAwaiter await_transform(NextFrame) {
            return {task, detail::WaitKind::NextFrame, 0.0, {}};
        }
        WaitAwaiter await_transform(EndOfFrame) {
            return {task, detail::WaitKind::EndOfFrame, 0.0, {}};
        }
        WaitAwaiter await_transform(WaitUntil wait) {
            return {task, detail::WaitKind::Until, 0.0, std::move(wait.predicate)};
        }
        ChildAwaiter await_transform(Routine&& child) { return {task, child.handle_}; }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    explicit operator bool() const { return static_cast<bool>(handle_); }

  private:
    friend class RoutineScheduler;
    explicit Routine(Handle handle) : handle_(handle) {}
    Handle release() { return std::exchange(handle_, {}); }

    Handle handle_;
};

// Names a started routine; default: none. Stopping through a handle of a
// finished routine, or a none handle, does nothing.
class RoutineHandle {
  public:
    RoutineHandle() = default;
    bool IsRunning() const {
        auto task = task_.lock();
        return task && !task->finished && !task->stopped;
    }
    void Reset() { task_.reset(); }

  private:
    friend class RoutineScheduler;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineTask> task) : task_(std::move(task)) {}
    std::weak_ptr<detail::RoutineTask> task_;
};

}  // namespace engine
