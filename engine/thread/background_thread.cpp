/*
 * Runs a body on its own named thread and lets the starter wait for it with a time limit. Start
 * gives the new thread a shared Control block; the thread names itself, asks for its priority,
 * records what was granted, runs the body and then marks itself finished. JoinFor, IsRunning and
 * Granted read that block under its mutex. Shared ownership keeps the block alive for a detached
 * thread whose handle is already gone.
 */
#include "engine/thread/background_thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/io/log.hpp"

namespace engine {

namespace {

constexpr std::size_t kMaxNameBytes = 15;
constexpr int kRealTimePriority = 50;  // mid-range: above ordinary work, below the kernel's own
constexpr int kHighestNice = -10;
constexpr int kAboveNormalNice = -5;

// For example, 14 ASCII bytes followed by a two-byte character make 16 bytes: the cut at 15 lands
// on the continuation byte, so 14 bytes are kept.
std::string CutName(std::string_view name) {
    std::size_t size = std::min(name.size(), kMaxNameBytes);
    // Never cut a UTF-8 sequence in half.
    if (size < name.size())
        while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
    return std::string(name.substr(0, size));
}

bool TryNice(int nice) {
    // On Linux the nice value belongs to the thread (its tid), not the whole process.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

}  // namespace

void SetCurrentThreadName(std::string_view name) {
    ::pthread_setname_np(::pthread_self(), CutName(name).c_str());
}

std::string CurrentThreadName() {
    char name[kMaxNameBytes + 1] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

GrantedPriority RaiseCurrentThreadPriority(ThreadPriority priority) {
    const std::string name = CurrentThreadName();
    if (priority == ThreadPriority::Normal) return GrantedPriority::Normal;
    if (priority == ThreadPriority::Highest) {
        sched_param param{};
        param.sched_priority = kRealTimePriority;
        // The pthread call returns its error code rather than setting errno; a refusal falls
        // through to the nice value below.
        const int refused = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
        if (refused == 0) {
            Log::Info("[Thread] {0}: real-time priority granted (SCHED_FIFO {1})", name,
                      kRealTimePriority);
            return GrantedPriority::RealTime;
        }
    }
    const int nice = priority == ThreadPriority::Highest ? kHighestNice : kAboveNormalNice;
    if (TryNice(nice)) {
        Log::Info("[Thread] {0}: raised priority granted (nice {1})", name, nice);
        return GrantedPriority::Nice;
    }
    // This reads the errno left by setpriority, so no other call may come between TryNice and
    // here.
    Log::Info("[Thread] {0}: raised priority refused ({1}), running at normal priority", name,
              std::strerror(errno));
    return GrantedPriority::Normal;
}

struct BackgroundThread::Control {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    GrantedPriority granted = GrantedPriority::Normal;
};

// Destroying a std::thread that is still joinable terminates the process, hence the detach.
BackgroundThread::~BackgroundThread() {
    if (thread_.joinable()) thread_.detach();
}

BackgroundThread& BackgroundThread::operator=(BackgroundThread&& other) noexcept {
    if (this != &other) {
        // Move-assigning over a joinable std::thread would terminate too, so the old thread is let
        // go first.
        if (thread_.joinable()) thread_.detach();
        name_ = std::move(other.name_);
        control_ = std::move(other.control_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

BackgroundThread BackgroundThread::Start(std::string name, ThreadPriority priority,
                                         std::function<void()> body) {
    BackgroundThread started;
    // Copied, because the lambda below moves the parameter away.
    started.name_ = name;
    started.control_ = std::make_shared<Control>();
    started.thread_ = std::thread([control = started.control_, name = std::move(name), priority,
                                   body = std::move(body)]() mutable {
        SetCurrentThreadName(name);
        const GrantedPriority granted = RaiseCurrentThreadPriority(priority);
        {
            // Until this store, Granted() on the starter's side reports Normal.
            std::lock_guard lock(control->mutex);
            control->granted = granted;
        }
        // An exception leaving a thread's function would terminate the process.
        try {
            body();
        } catch (const std::exception& failure) {
            Log::Error("[Thread] {0} ended by an exception: {1}", name, failure.what());
        } catch (...) {
            Log::Error("[Thread] {0} ended by an unknown exception", name);
        }
        // What the body captured goes before the thread reports its end.
        body = nullptr;
        // Setting the flag under the mutex keeps a waiter from missing the wakeup between testing
        // the flag and going to sleep.
        std::lock_guard lock(control->mutex);
        control->finished = true;
        control->ended.notify_all();
    });
    return started;
}

bool BackgroundThread::JoinFor(std::chrono::milliseconds limit) {
    // With nothing left to join, the flag decides: after a timed-out call, a second one returns
    // false until the detached body has ended.
    if (!thread_.joinable()) return !IsRunning();
    bool finished = false;
    {
        std::unique_lock lock(control_->mutex);
        // The predicate covers spurious wakeups and a thread that finished before the wait began.
        finished = control_->ended.wait_for(lock, limit, [this] { return control_->finished; });
    }
    if (finished) {
        thread_.join();  // the thread is past its body; this returns at once
        return true;
    }
    thread_.detach();
    return false;
}

void BackgroundThread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool BackgroundThread::IsRunning() const {
    // No block exists in a default-constructed or moved-from handle.
    if (!control_) return false;
    std::lock_guard lock(control_->mutex);
    return !control_->finished;
}

GrantedPriority BackgroundThread::Granted() const {
    if (!control_) return GrantedPriority::Normal;
    std::lock_guard lock(control_->mutex);
    return control_->granted;
}

}  // namespace engine
