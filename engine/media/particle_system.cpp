#include "engine/media/particle_system.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.hpp"
#include "engine/core/time.hpp"

namespace engine {

std::vector<ParticleSystem*> ParticleSystem::Systems(bool withChildren) {
    if (!withChildren) return {this};
    return gameObject().GetComponentsInChildren<ParticleSystem>(true);
}

void ParticleSystem::Play(bool withChildren) {
    for (ParticleSystem* system : Systems(withChildren)) system->PlaySelf();
}

void ParticleSystem::PlaySelf() {
    if (playing_ && emitting_) return;
    playing_ = true;
    emitting_ = true;
    time_ = 0.0f;
    pendingEmission_ = 0.0f;
    playFrame_ = Time::frameCount();
    Emit(burstCount);
}

void ParticleSystem::Stop(bool withChildren, StopBehavior behavior) {
    for (ParticleSystem* system : Systems(withChildren)) system->StopSelf(behavior);
}

void ParticleSystem::StopSelf(StopBehavior behavior) {
    emitting_ = false;
    time_ = 0.0f;
    pendingEmission_ = 0.0f;
    if (behavior == StopBehavior::StopEmittingAndClear) particles_.clear();
    if (particles_.empty()) playing_ = false;
}

void ParticleSystem::Clear(bool withChildren) {
    for (ParticleSystem* system : Systems(withChildren)) {
        system->particles_.clear();
        if (!system->emitting_) system->playing_ = false;
    }
}

void ParticleSystem::Emit(int count) {
    if (count <= 0 || !(startLifetime > 0.0f)) return;
    const int room = std::max(0, maxParticles - particleCount());
    const int added = std::min(count, room);
    particles_.insert(particles_.end(), static_cast<std::size_t>(added), startLifetime);
    if (added > 0) playing_ = true;
}

void ParticleSystem::OnEnable() {
    if (playOnAwake && !playing_) PlaySelf();
}

void ParticleSystem::Update() {
    if (!playing_ || Time::frameCount() == playFrame_) return;
    const float dt = Time::deltaTime();
    for (float& life : particles_) life -= dt;
    // The small margin absorbs float drift from summing frame times.
    std::erase_if(particles_, [](float life) { return life <= 1e-5f; });

    if (emitting_) {
        float emitting = dt;
        time_ += dt;
        if (!looping && time_ >= duration) {
            emitting = std::max(0.0f, dt - (time_ - duration));
            emitting_ = false;
            time_ = duration;
        } else if (looping && duration > 0.0f && time_ >= duration) {
            time_ = std::fmod(time_, duration);
        }
        pendingEmission_ += std::max(0.0f, emissionRate) * emitting;
        const float whole = std::floor(pendingEmission_ + 1e-4f);
        pendingEmission_ = std::max(0.0f, pendingEmission_ - whole);
        Emit(static_cast<int>(whole));
    }
    if (!emitting_ && particles_.empty()) playing_ = false;
}

}  // namespace engine
