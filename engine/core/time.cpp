/*
 * Reads frame time from the current world, looked up anew on each call, with zero as the answer
 * when there is none.
 */
#include "engine/core/time.hpp"

#include <chrono>

#include "engine/core/world.hpp"

namespace engine {

double Time::time() {
    World* world = World::Current();
    return world != nullptr ? world->time() : 0.0;
}

float Time::deltaTime() {
    World* world = World::Current();
    return world != nullptr ? world->deltaTime() : 0.0f;
}

long long Time::frameCount() {
    World* world = World::Current();
    return world != nullptr ? world->frameCount() : 0;
}

double Time::realtimeSinceStartup() {
    World* world = World::Current();
    return world != nullptr ? world->realtimeSinceStartup() : 0.0;
}

double MonotonicSeconds() {
    // Set once, by the first call, with thread-safe static initialisation; that call returns about
    // 0 and later ones count from it.
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

}  // namespace engine
