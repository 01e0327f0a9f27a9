/*
 * Builds a half-body bone tree from one fixed table and poses it from tracker joints. Build
 * creates an object per kept bone, and Pose later finds those objects again by name, so the names
 * in the table are the only link between the two steps.
 */
#include "engine/xr/sim/half_body_skeleton.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "engine/core/world.hpp"

namespace engine::xr::sim {
namespace {

using R = TrackerJointRole;
// Order matters: Build looks up parents among the bones already made, so each must come before its
// children. Root and Hips both follow the pelvis and receive the same pose.
constexpr std::array<HalfBodySkeleton::Bone, 14> kBones{{
    {"Root", "", R::Pelvis},
    {"Hips", "Root", R::Pelvis},
    {"Spine", "Hips", R::Spine1},
    {"Chest", "Spine", R::Spine3},
    {"Neck", "Chest", R::Neck},
    {"Head", "Neck", R::Head},
    {"Shoulder_L", "Chest", R::LeftCollar},
    {"Arm_L", "Shoulder_L", R::LeftShoulder},
    {"ForeArm_L", "Arm_L", R::LeftElbow},
    {"Hand_L", "ForeArm_L", R::LeftHand},
    {"Shoulder_R", "Chest", R::RightCollar},
    {"Arm_R", "Shoulder_R", R::RightShoulder},
    {"ForeArm_R", "Arm_R", R::RightElbow},
    {"Hand_R", "ForeArm_R", R::RightHand},
}};

// Depth-first search that includes the starting transform; with duplicate names the first one met
// wins, and null means no match.
Transform* FindBone(Transform& from, std::string_view name) {
    if (from.gameObject().name() == name) return &from;
    for (std::size_t i = 0; i < from.childCount(); ++i) {
        if (Transform* found = FindBone(*from.GetChild(i), name)) return found;
    }
    return nullptr;
}

}  // namespace

std::span<const HalfBodySkeleton::Bone> HalfBodySkeleton::Bones() {
    return kBones;
}

SceneObject& HalfBodySkeleton::Build(World& world, SceneObject& parent,
                                     const std::vector<std::string>& omit) {
    std::map<std::string_view, SceneObject*> made;
    std::map<std::string_view, std::string_view> parentOf;
    SceneObject* root = nullptr;
    for (const Bone& bone : kBones) {
        // Noted even for omitted bones, so the climb below can pass through them.
        parentOf[bone.name] = bone.parent;
        // A bone with no parent is kept even if listed in omit, so there is always a root to
        // return.
        if (std::find(omit.begin(), omit.end(), bone.name) != omit.end() && !bone.parent.empty()) {
            continue;
        }
        // Climbs to the nearest bone that was made. With Spine and Chest omitted, Neck goes from
        // Chest to Spine to Hips and attaches there.
        std::string_view up = bone.parent;
        while (!up.empty() && made.find(up) == made.end()) up = parentOf[up];
        SceneObject* attachTo = up.empty() ? &parent : made[up];
        SceneObject& object = world.CreateObject(std::string(bone.name), attachTo);
        made[bone.name] = &object;
        if (root == nullptr) root = &object;
    }
    return *root;
}

void HalfBodySkeleton::Pose(Transform& root, const TrackerJointArray& joints,
                            const Transform& frame) {
    const glm::quat frameRotation = frame.rotation();
    for (const Bone& bone : kBones) {
        Transform* target = FindBone(root, bone.name);
        // Bones left out by Build are skipped.
        if (target == nullptr) continue;
        const TrackerJointPose& pose = joints[static_cast<std::size_t>(bone.joint)].localPose;
        const glm::vec3 position(pose.posX, pose.posY, pose.posZ);
        // The glm::quat constructor takes w first.
        const glm::quat rotation(static_cast<float>(pose.rotQw), static_cast<float>(pose.rotQx),
                                 static_cast<float>(pose.rotQy), static_cast<float>(pose.rotQz));
        // Each joint pose is mapped through the frame directly, not treated as an offset from the
        // parent bone.
        target->setPosition(frame.TransformPoint(position));
        // Normalizing removes scale from the joint data and rounding. glm returns the identity for
        // a zero-length quaternion, so an all-zero joint rotation gives the identity.
        target->setRotation(glm::normalize(frameRotation * rotation));
    }
}

}  // namespace engine::xr::sim
