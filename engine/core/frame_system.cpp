/*
 * Gives the per-world frame services their out-of-line virtual destructor.
 */
#include "engine/core/frame_system.hpp"

namespace engine {

FrameSystem::~FrameSystem() = default;

}  // namespace engine
