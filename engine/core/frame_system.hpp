#pragma once

namespace engine {

class World;

// A per-world service run by the frame loop (physics triggers use it).
// Created on first use by World::System<S>().
struct FrameSystem {
    virtual ~FrameSystem();
    // Each frame after Start and before the behaviours' Update.
    virtual void BeforeUpdate(World&) {}
};

}  // namespace engine
