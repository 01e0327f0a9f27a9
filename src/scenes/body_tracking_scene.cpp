#include "scenes/body_tracking_scene.hpp"

#include <array>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/collision_ground_detector.hpp"
#include "scenes/body_tracking_shell.hpp"
#include "scenes/scene_parts.hpp"

namespace teleop::scenes {
namespace {

using engine::SceneObject;

// The avatar's skeleton in role order: parent role and the offset from it in the
// T-pose (metres; arms along x, legs down). The lengths are those of the simulated
// operator, so the toes land where the tracking puts them.
struct BoneLayout {
    const char* name;
    int parent;  // -1: the root, under the avatar object
    glm::vec3 offset;
};
constexpr std::array<BoneLayout, kTrackerJointCount> kSkeleton{{
    {"Pelvis", -1, {0.0f, 0.95f, 0.0f}},
    {"LeftHip", 0, {-0.09f, -0.02f, 0.0f}},
    {"RightHip", 0, {0.09f, -0.02f, 0.0f}},
    {"Spine1", 0, {0.0f, 0.10f, 0.0f}},
    {"LeftKnee", 1, {0.0f, -0.44f, 0.0f}},
    {"RightKnee", 2, {0.0f, -0.44f, 0.0f}},
    {"Spine2", 3, {0.0f, 0.12f, 0.0f}},
    {"LeftAnkle", 4, {0.0f, -0.43f, 0.0f}},
    {"RightAnkle", 5, {0.0f, -0.43f, 0.0f}},
    {"Spine3", 6, {0.0f, 0.13f, 0.0f}},
    {"LeftFoot", 7, {0.0f, -0.03f, 0.13f}},
    {"RightFoot", 8, {0.0f, -0.03f, 0.13f}},
    {"Neck", 9, {0.0f, 0.20f, 0.0f}},
    {"LeftCollar", 9, {-0.04f, 0.14f, 0.0f}},
    {"RightCollar", 9, {0.04f, 0.14f, 0.0f}},
    {"Head", 12, {0.0f, 0.15f, 0.02f}},
    {"LeftShoulder", 13, {-0.14f, -0.02f, 0.0f}},
    {"RightShoulder", 14, {0.14f, -0.02f, 0.0f}},
    {"LeftElbow", 16, {-0.28f, 0.0f, 0.0f}},
    {"RightElbow", 17, {0.28f, 0.0f, 0.0f}},
    {"LeftWrist", 18, {-0.25f, 0.0f, 0.0f}},
    {"RightWrist", 19, {0.25f, 0.0f, 0.0f}},
    {"LeftHand", 20, {-0.08f, 0.0f, 0.0f}},
    {"RightHand", 21, {0.08f, 0.0f, 0.0f}},
}};

struct Avatar {
    BodyTrackerSampler* sampler = nullptr;
    SceneObject* preview = nullptr;
};

Avatar BuildAvatar(engine::World& world) {
    Avatar avatar;
    SceneObject& preview = world.CreateObject("BonesPreview");
    preview.transform().setPosition({0.0f, 0.0f, 0.0f});
    avatar.preview = &preview;

    SceneObject& root = world.CreateObject("Avatar");
    std::vector<SceneObject*> bones;
    for (const BoneLayout& layout : kSkeleton) {
        SceneObject* parent =
            layout.parent < 0 ? &root : bones[static_cast<std::size_t>(layout.parent)];
        SceneObject& bone = world.CreateObject(layout.name, parent);
        bone.transform().setLocalPosition(layout.offset);
        bones.push_back(&bone);
    }
    // The mini game's pads count a step only from a collider whose object carries the
    // bone's joint: the foot bones get a sole-sized box, from the ball back to the heel.
    for (TrackerJointRole foot : {TrackerJointRole::LeftFoot, TrackerJointRole::RightFoot}) {
        SceneObject& bone = *bones[static_cast<std::size_t>(foot)];
        auto& sole = bone.AddComponent<engine::BoxCollider>();
        sole.center = {0.0f, 0.0f, -0.05f};
        sole.size = {0.1f, 0.06f, 0.22f};
        bone.AddComponent<engine::Rigidbody>().isKinematic = true;
    }
    auto& sampler = root.AddComponent<BodyTrackerSampler>();
    for (std::size_t i = 0; i < bones.size(); ++i) sampler.BonesList[i] = &bones[i]->transform();
    sampler.bonesParent = &preview.transform();
    // One material for the cubes; the sampler gives the four foot cubes their own copies.
    auto cubeMaterial = LitMaterial(engine::Color{0.6f, 0.6f, 0.6f, 1.0f});
    sampler.BodyBonePrefab = engine::Template{
        "BoneCube", [cubeMaterial](SceneObject& cube) {
            cube.AddComponent<engine::MeshRenderer>().setSharedMaterial(cubeMaterial);
            cube.transform().setLocalScale(glm::vec3(0.04f));
        }};
    avatar.sampler = &sampler;
    return avatar;
}

// The ground: a wide flat box. Placement puts the object 10 cm below the centre of
// the resting foot boxes (5 cm of box half height and 5 cm of offset); the upper face
// lies 7 cm above the object, so a resting box dips 2 cm into it and a foot lifted by
// more than that leaves it.
SceneObject& BuildGround(engine::World& world) {
    SceneObject& ground = world.CreateObject("Ground");
    auto& collider = ground.AddComponent<engine::BoxCollider>();
    collider.center = {0.0f, 0.02f, 0.0f};
    collider.size = {20.0f, 0.1f, 20.0f};
    ground.AddComponent<engine::MeshRenderer>().setSharedMaterial(
        LitMaterial(engine::Color{0.3f, 0.35f, 0.3f, 1.0f}));
    return ground;
}

void BuildGroundDetector(engine::World& world, SceneObject& ground, BodyTrackerSampler& sampler) {
    auto& detector = world.CreateObject("GroundDetector").AddComponent<CollisionGroundDetector>();
    detector.ground = &ground;
    detector.bodyTrackerSampler = &sampler;
    detector.footCollisionCubePrefab =
        engine::Template{"FootCollisionCube", [](SceneObject& box) {
                             box.AddComponent<engine::MeshRenderer>();
                             box.AddComponent<engine::BoxCollider>();
                         }};
}

}  // namespace

void BuildBodyTrackingScene(engine::World& world, const SceneSettings& settings) {
    // The tracking origin carries the camera: ground alignment moves it up or down.
    SceneObject& origin = world.CreateObject("XR Origin");
    auto& camera = world.CreateObject("Main Camera", &origin).AddComponent<engine::Camera>();
    camera.isMainCamera = true;
    camera.transform().setLocalPosition({0.0f, 1.6f, 0.0f});

    SceneObject& ground = BuildGround(world);
    const Avatar avatar = BuildAvatar(world);
    BuildGroundDetector(world, ground, *avatar.sampler);

    BuildOperatorPanels(world, settings, avatar.sampler);
    BuildBodyTrackingShell(world, origin, avatar.sampler->gameObject());
}

}  // namespace teleop::scenes
