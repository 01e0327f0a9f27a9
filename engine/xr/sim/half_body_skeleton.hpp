#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xr/tracker_joint_record.hpp"

namespace engine {
class SceneObject;
class Transform;
class World;
}  // namespace engine

namespace engine::xr::sim {

// The bone tree of a half-body avatar: Root > Hips > Spine > Chest > Neck > Head,
// and from Chest each arm Shoulder_X > Arm_X > ForeArm_X > Hand_X (X = L, R).
class HalfBodySkeleton {
  public:
    struct Bone {
        std::string_view name;
        std::string_view parent;  // empty for the root
        TrackerJointRole joint;   // whose pose the bone takes
    };
    // Parents before children.
    static std::span<const Bone> Bones();

    // Builds the tree under `parent` and returns its root bone. Bones named in
    // `omit` are left out; their children hang on the nearest bone kept.
    static SceneObject& Build(World& world, SceneObject& parent,
                              const std::vector<std::string>& omit = {});
    // Poses the bones found under `root` from the joints; joint poses are taken
    // as local to `frame`.
    static void Pose(Transform& root, const TrackerJointArray& joints, const Transform& frame);
};

}  // namespace engine::xr::sim
