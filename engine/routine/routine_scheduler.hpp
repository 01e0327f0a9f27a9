/*
 * Declares the scheduler that holds a world's routine tasks and repeated actions and advances them
 * by frame steps. BeginFrame comes first in a frame, since the other steps measure waits against
 * the frame and time it stores.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/routine/routine.hpp"

namespace engine {

class Behaviour;

// Runs the routines and repeated invokes of one world. Main thread only.
class RoutineScheduler {
  public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    // Runs the routine at once up to its first suspension.
    RoutineHandle Start(Behaviour& owner, Routine routine);
    void Stop(RoutineHandle& handle);
    void StopAll(const Behaviour& owner);

    void InvokeRepeating(Behaviour& owner, std::function<void()> action, double delaySeconds,
                         double repeatSeconds);
    void CancelInvoke(const Behaviour& owner);

    // Frame steps, called by the World.
    void BeginFrame(long long frame, double time);
    void ResumeAfterUpdate();
    void ResumeEndOfFrame();

    long long frame() const { return frame_; }
    double time() const { return time_; }
    bool inEndOfFrame() const { return inEndOfFrame_; }
    std::size_t RunningCount() const;

  private:
    // Held by shared pointer, so that a copy of the list sees a cancellation made while it is
    // being walked.
    struct InvokeEntry {
        Behaviour* owner;
        std::function<void()> action;
        // Time of the next call, on the same clock as time().
        double due;
        double repeat;
        bool cancelled = false;
    };

    void Resume(const std::shared_ptr<detail::RoutineTask>& task);
    void AfterResume(const std::shared_ptr<detail::RoutineTask>& task);
    // The routine must be suspended: destroying a coroutine while it runs is undefined behaviour.
    void Halt(detail::RoutineTask& task);
    void Prune();

    std::vector<std::shared_ptr<detail::RoutineTask>> tasks_;
    std::vector<std::shared_ptr<InvokeEntry>> invokes_;
    long long frame_ = 0;
    double time_ = 0.0;
    // Set for the length of ResumeEndOfFrame; a suspending task records it.
    bool inEndOfFrame_ = false;
};

}  // namespace engine
