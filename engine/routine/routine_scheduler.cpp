/*
 * Drives routines and repeated actions from the world's frame steps. Start lists a task and runs
 * it to its first suspension; after that, ResumeAfterUpdate and ResumeEndOfFrame compare what the
 * task recorded on suspending with the frame and time set by BeginFrame. Resumptions go through
 * Resume, whose AfterResume logs an escaped exception and frees the frames. Routines and actions
 * may start or stop others, so the steps walk copies of the lists, a running task is only flagged
 * when stopped, and Prune drops dead entries when a step ends.
 */
#include "engine/routine/routine_scheduler.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"

namespace engine {

namespace {

// Frame times are sums of float-ish steps; a wait that is due "exactly now"
// must not slip a frame on rounding.
constexpr double kDueTolerance = 1e-9;

}  // namespace

RoutineScheduler::~RoutineScheduler() {
    for (auto& task : tasks_) {
        task->stopped = true;
        Halt(*task);
    }
}

RoutineHandle RoutineScheduler::Start(Behaviour& owner, Routine routine) {
    // Ownership of the frame passes from the Routine to the task; Halt or the task's destructor
    // destroys it.
    Routine::Handle handle = routine.release();
    if (!handle) return {};
    auto task = std::make_shared<detail::RoutineTask>();
    task->scheduler = this;
    task->owner = &owner;
    task->root = handle;
    task->leaf = handle;
    task->suspendFrame = frame_;
    handle.promise().task = task.get();
    // Listed before the first run, so that a StopAll made from inside the routine finds it.
    tasks_.push_back(task);
    Resume(task);
    return RoutineHandle(task);
}

void RoutineScheduler::Stop(RoutineHandle& handle) {
    if (auto task = handle.task_.lock()) {
        if (!task->finished && !task->stopped) {
            task->stopped = true;
            // A routine that stops itself is still on the stack: its frame goes
            // when it next suspends (AfterResume).
            if (!task->running) Halt(*task);
        }
    }
    handle.Reset();
}

void RoutineScheduler::StopAll(const Behaviour& owner) {
    // Destroying a frame runs the destructors of its locals, which may change tasks_, so a copy is
    // walked.
    const auto snapshot = tasks_;
    for (const auto& task : snapshot) {
        if (task->owner != &owner || task->finished || task->stopped) continue;
        task->stopped = true;
        // A running routine may go on after its owner is gone; with null here the log uses a
        // fallback text instead of the name.
        task->owner = nullptr;
        if (!task->running) Halt(*task);
    }
}

void RoutineScheduler::InvokeRepeating(Behaviour& owner, std::function<void()> action,
                                       double delaySeconds, double repeatSeconds) {
    // Written as a negation so that NaN is refused as well.
    if (!(repeatSeconds > 0.0)) {
        Log::Error("InvokeRepeating on '{}': the repeat time must be above 0 (got {})",
                   owner.name(), repeatSeconds);
        return;
    }
    invokes_.push_back(std::make_shared<InvokeEntry>(InvokeEntry{
        &owner, std::move(action), time_ + std::max(0.0, delaySeconds), repeatSeconds}));
}

void RoutineScheduler::CancelInvoke(const Behaviour& owner) {
    for (auto& entry : invokes_) {
        // The flag is needed besides the removal: ResumeAfterUpdate may be walking a copy that
        // still holds the entry, and it skips flagged ones.
        if (entry->owner == &owner) entry->cancelled = true;
    }
    std::erase_if(invokes_, [](const auto& entry) { return entry->cancelled; });
}

void RoutineScheduler::BeginFrame(long long frame, double time) {
    frame_ = frame;
    time_ = time;
}

void RoutineScheduler::ResumeAfterUpdate() {
    const auto snapshot = tasks_;
    for (const auto& task : snapshot) {
        if (task->finished || task->stopped || task->running || !task->root) continue;
        // A routine that suspended during this frame waits for a later one; otherwise NextFrame
        // could resume in the frame that asked for it.
        if (task->suspendFrame >= frame_) continue;
        bool due = false;
        switch (task->wait) {
            case detail::WaitKind::NextFrame:
                due = true;
                break;
            case detail::WaitKind::Seconds:
                // With due at 2.5, a frame time of 2.4999999995 already counts.
                due = time_ >= task->due - kDueTolerance;
                break;
            case detail::WaitKind::Until:
                try {
                    due = !task->until || task->until();
                } catch (...) {
                    Log::Error("Exception in routine of '{}': {}",
                               task->owner ? task->owner->name() : std::string("?"),
                               FailureText(std::current_exception()));
                    task->stopped = true;
                    Halt(*task);
                    continue;
                }
                break;
            default:
                break;
        }
        if (due) Resume(task);
    }

    const auto invokes = invokes_;
    for (const auto& entry : invokes) {
        if (entry->cancelled || time_ < entry->due - kDueTolerance) continue;
        // Steps from the planned time, not the current one, so calls do not drift. With due 1.0
        // and repeat 0.5, a frame at 2.1 runs the action once and sets due to 1.5; the backlog is
        // worked off one call per frame.
        entry->due += entry->repeat;
        try {
            entry->action();
        } catch (const std::exception& e) {
            Log::Error("Exception in invoke of '{}': {}", entry->owner->name(), e.what());
        }
    }
    Prune();
}

void RoutineScheduler::ResumeEndOfFrame() {
    inEndOfFrame_ = true;
    const auto snapshot = tasks_;
    for (const auto& task : snapshot) {
        if (task->finished || task->stopped || task->running || !task->root) continue;
        if (task->wait != detail::WaitKind::EndOfFrame) continue;
        // A wait that began in this frame's own end-of-frame step belongs to the next frame.
        if (task->suspendFrame == frame_ && task->suspendedAtEndOfFrame) continue;
        if (task->suspendFrame > frame_) continue;
        Resume(task);
    }
    inEndOfFrame_ = false;
    Prune();
}

std::size_t RoutineScheduler::RunningCount() const {
    return static_cast<std::size_t>(std::count_if(
        tasks_.begin(), tasks_.end(), [](const auto& t) { return !t->finished && !t->stopped; }));
}

void RoutineScheduler::Resume(const std::shared_ptr<detail::RoutineTask>& task) {
    if (task->finished || task->stopped || !task->leaf) return;
    task->running = true;
    // Cleared before resuming, because the routine sets its next wait while it runs.
    task->wait = detail::WaitKind::None;
    task->leaf.resume();
    task->running = false;
    AfterResume(task);
}

void RoutineScheduler::AfterResume(const std::shared_ptr<detail::RoutineTask>& task) {
    if (task->finished) {
        if (task->error) {
            Log::Error("Exception in routine of '{}': {}",
                       task->owner ? task->owner->name() : std::string("a destroyed object"),
                       FailureText(task->error));
            task->error = nullptr;
        }
        Halt(*task);
    } else if (task->stopped) {
        Halt(*task);
    }
}

void RoutineScheduler::Halt(detail::RoutineTask& task) {
    if (!task.root) return;
    // root is emptied before the destroy, so a destructor in the frame that leads back here
    // returns at the check above, and the task's destructor does not destroy it again.
    std::coroutine_handle<> root = std::exchange(task.root, {});
    task.leaf = {};
    task.until = nullptr;
    root.destroy();  // destroys nested routine frames with it
}

void RoutineScheduler::Prune() {
    std::erase_if(tasks_, [](const auto& task) { return !task->root && !task->running; });
    std::erase_if(invokes_, [](const auto& entry) { return entry->cancelled; });
}

}  // namespace engine
