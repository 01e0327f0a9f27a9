#include "shell/common/auto_destroy.hpp"

#include "engine/core/world.hpp"

namespace teleop {

void AutoDestroy::Awake() {
    due_ = world().time() + duration;
}

// Checked each frame rather than in a routine: a routine would end for good if the
// object were hidden meanwhile, and the copy would never go.
void AutoDestroy::Update() {
    if (world().time() >= due_) world().Destroy(gameObject());
}

}  // namespace teleop
