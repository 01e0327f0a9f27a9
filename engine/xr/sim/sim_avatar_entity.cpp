/*
 * Builds a skeleton under a child object once, then moves its bones to the walking operator's pose
 * for the world time on each update while posing is on.
 */
#include "engine/xr/sim/sim_avatar_entity.hpp"

#include <utility>

#include "engine/core/world.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/xr/sim/half_body_skeleton.hpp"

namespace engine::xr::sim {

SimAvatarEntity::SimAvatarEntity(WalkingOperator walker, std::vector<std::string> omittedBones)
    : walker_(std::move(walker)) {
    SceneObject& lod = world().CreateObject("LOD0", &gameObject());
    HalfBodySkeleton::Build(world(), lod, omittedBones);
    lod_ = &lod;
    // The drawn parts, beside the skeleton (a scene may hide them).
    for (const char* part : {"Body", "Hands"}) {
        world().CreateObject(part, &gameObject()).AddComponent<MeshRenderer>();
    }
    // Gives the bones a pose before the first Update; lod_ must be set by now, or PoseAt returns
    // without posing.
    PoseAt(world().time());
}

SceneObject* SimAvatarEntity::CurrentLodObject() const {
    // Scripting the level away changes this answer only; the skeleton stays and goes on being
    // posed.
    return lodPresent_ ? lod_.get() : nullptr;
}

bool SimAvatarEntity::PlayAnimation(const std::string& name, float loopTime,
                                    const std::string& layer) {
    // The request is only recorded, in call order; the pose still comes from the walker.
    animations_.push_back({name, loopTime, layer});
    return true;
}

void SimAvatarEntity::Update() {
    if (posing_) PoseAt(world().time());
}

void SimAvatarEntity::PoseAt(double time) {
    SceneObject* lod = lod_.get();
    if (lod == nullptr) return;
    HalfBodySkeleton::Pose(lod->transform(), walker_.Sample(time), transform());
}

}  // namespace engine::xr::sim
