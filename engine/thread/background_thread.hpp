#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace engine {

enum class ThreadPriority {
    Normal,
    AboveNormal,  // a lower nice value where permitted
    Highest,      // real-time (SCHED_FIFO) where permitted, else the lowest nice value allowed
};

// What the system granted a thread that asked for a raised priority.
enum class GrantedPriority { Normal, Nice, RealTime };

// Names the calling thread (cut to the system's 15 bytes).
void SetCurrentThreadName(std::string_view name);
std::string CurrentThreadName();
// Best effort; logs at information level what was granted.
GrantedPriority RaiseCurrentThreadPriority(ThreadPriority priority);

// A named background thread that may be joined with a time limit. When the limit
// passes, the thread is detached and left to end on its own: its body must therefore
// own what it touches, typically by capturing a shared_ptr to the state it shares
// with its starter. An exception leaving the body is logged, never rethrown.
// Destroying a running BackgroundThread detaches it, so the thread never keeps the
// process alive.
class BackgroundThread {
  public:
    BackgroundThread() = default;
    ~BackgroundThread();
    BackgroundThread(BackgroundThread&&) noexcept = default;
    BackgroundThread& operator=(BackgroundThread&& other) noexcept;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    static BackgroundThread Start(std::string name, ThreadPriority priority,
                                  std::function<void()> body);

    // True once the body has returned and the thread is joined (also when there is
    // no thread). False when the limit passed first: the thread is then detached.
    bool JoinFor(std::chrono::milliseconds limit);
    void Join();
    // The body is still running (also after a detach).
    bool IsRunning() const;
    // A thread is held that has been neither joined nor detached.
    bool Joinable() const { return thread_.joinable(); }
    const std::string& Name() const { return name_; }
    GrantedPriority Granted() const;

  private:
    struct Control;

    std::string name_;
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

}  // namespace engine
