#pragma once

#include <vector>

#include "engine/core/behaviour.hpp"

namespace engine {

// A particle effect as counts and lifetimes: while emitting it adds `emissionRate`
// particles per second (plus `burstCount` at each start), each living
// `startLifetime` seconds. Stopping ends the emission; particles already out live
// on, and the system counts as playing until the last one has died. With
// playOnAwake it starts when it becomes enabled.
class ParticleSystem : public Behaviour {
  public:
    enum class StopBehavior { StopEmitting, StopEmittingAndClear };

    ParticleSystem() = default;

    float duration = 5.0f;  // seconds of one emission cycle
    bool looping = true;    // without: emission ends after `duration`
    float startLifetime = 5.0f;
    float emissionRate = 10.0f;  // particles per second
    int burstCount = 0;
    int maxParticles = 1000;
    bool playOnAwake = true;

    bool isPlaying() const { return playing_; }
    bool isEmitting() const { return emitting_; }
    bool isStopped() const { return !playing_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    // Seconds into the current emission cycle.
    float time() const { return time_; }

    // withChildren: also every system on the object's descendants (inactive ones included).
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true, StopBehavior behavior = StopBehavior::StopEmitting);
    void Clear(bool withChildren = true);
    // Adds particles at once (up to maxParticles).
    void Emit(int count);

    void OnEnable() override;
    void Update() override;

  private:
    std::vector<ParticleSystem*> Systems(bool withChildren);
    void PlaySelf();
    void StopSelf(StopBehavior behavior);

    std::vector<float> particles_;  // remaining life of each, seconds
    bool playing_ = false;
    bool emitting_ = false;
    float time_ = 0.0f;
    float pendingEmission_ = 0.0f;
    long long playFrame_ = -1;  // the frame of Play does not advance
};

}  // namespace engine
