#include "scenes/body_tracking_scene.hpp"

#include <array>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "camera/multi_port_udp_listener.hpp"
#include "camera/quad_height_resizer.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/image.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/rect_transform.hpp"
#include "engine/ui/text_input.hpp"
#include "engine/xr/services.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/collision_ground_detector.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/camera_follower.hpp"
#include "overlays/circular_progress_controller.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "panels/weight_setting.hpp"
#include "scenes/body_tracking_shell.hpp"

namespace teleop::scenes {
namespace {

using engine::Ref;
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

std::shared_ptr<engine::Material> LitMaterial(engine::Color color) {
    auto material = std::make_shared<engine::Material>(engine::Shader::Find("Lit"));
    material->setColor(color);
    return material;
}

engine::Label& AddLabel(engine::World& world, const std::string& name, SceneObject* parent,
                        const std::string& text) {
    auto& label = world.CreateObject(name, parent).AddComponent<engine::Label>();
    label.setText(text);
    return label;
}

struct LabelledButton {
    engine::Button* button = nullptr;
    engine::Label* label = nullptr;
};

// A button with its caption as the first label among its children.
LabelledButton AddButton(engine::World& world, const std::string& name, SceneObject* parent,
                         const std::string& caption) {
    SceneObject& object = world.CreateObject(name, parent);
    LabelledButton made;
    made.button = &object.AddComponent<engine::Button>();
    made.label = &AddLabel(world, name + "Text", &object, caption);
    return made;
}

engine::Dropdown& AddDropdown(engine::World& world, const std::string& name, SceneObject* parent) {
    SceneObject& object = world.CreateObject(name, parent);
    auto& dropdown = object.AddComponent<engine::Dropdown>();
    dropdown.captionText = &AddLabel(world, name + "Caption", &object, "");
    return dropdown;
}

engine::TextInput& AddInput(engine::World& world, const std::string& name, SceneObject* parent) {
    return world.CreateObject(name, parent).AddComponent<engine::TextInput>();
}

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

CubeLoading& BuildLoadingOverlay(engine::World& world) {
    SceneObject& object = world.CreateObject("LoadingOverlay");
    auto& loading = object.AddComponent<CubeLoading>();
    SceneObject& cube = world.CreateObject("LoadingCube", &object);
    auto& cubeRenderer = cube.AddComponent<engine::MeshRenderer>();
    cubeRenderer.setSharedMaterial(LitMaterial(engine::Color{0.2f, 0.6f, 1.0f, 1.0f}));
    cube.transform().setLocalScale(glm::vec3(0.1f));
    loading.cubeTransform = &cube.transform();
    loading.cubeRenderer = &cubeRenderer;
    loading.loadingText = &AddLabel(world, "LoadingText", &object, "");
    loading.baseLoadingText = "加载中...";
    object.transform().setPosition({0.0f, 1.5f, 1.5f});
    return loading;
}

DiagnosisManager& BuildDiagnosisOverlay(engine::World& world) {
    SceneObject& object = world.CreateObject("DiagnosisOverlay");
    auto& diagnosis = object.AddComponent<DiagnosisManager>();

    SceneObject& ringObject = world.CreateObject("ProgressRing", &object);
    auto& ringImage = ringObject.AddComponent<engine::Image>();
    ringImage.material = std::make_shared<engine::Material>(engine::Shader::Find("UI/Default"));
    ringImage.type = engine::Image::Type::Filled;
    diagnosis.progressController = &ringObject.AddComponent<CircularProgressController>();
    diagnosis.progressText = &AddLabel(world, "ProgressText", &object, "0%");
    diagnosis.stopButton = AddButton(world, "StopButton", &object, "停止诊断").button;

    SceneObject& success = world.CreateObject("SuccessPanel", &object);
    diagnosis.successPanel = &success;
    diagnosis.biasCalibText = &AddLabel(world, "BiasCalibText", &success, "");
    diagnosis.timeDelayCalibText = &AddLabel(world, "TimeDelayCalibText", &success, "");
    diagnosis.bandwidthText = &AddLabel(world, "BandwidthText", &success, "");
    diagnosis.meanCoherenceText = &AddLabel(world, "MeanCoherenceText", &success, "");
    diagnosis.confirmButton = AddButton(world, "ConfirmButton", &success, "").button;

    SceneObject& failed = world.CreateObject("FailedPanel", &object);
    diagnosis.failedPanel = &failed;
    diagnosis.failedText = &AddLabel(world, "FailedText", &failed, "");
    diagnosis.failedConfirmButton = AddButton(world, "FailedConfirmButton", &failed, "").button;
    object.transform().setPosition({0.0f, 1.5f, 1.4f});
    return diagnosis;
}

// The bar template: a layout rectangle, a background image with the fill image under
// it ("Background/Fill"), and the value label.
engine::Template EnergyBarTemplate() {
    return engine::Template{
        "EnergyBar", [](SceneObject& bar) {
            engine::World& world = bar.world();
            auto& rect = bar.AddComponent<engine::RectTransform>();
            rect.setSizeDelta({0.12f, 0.25f});
            SceneObject& background = world.CreateObject("Background", &bar);
            background.AddComponent<engine::Image>();
            world.CreateObject("Fill", &background).AddComponent<engine::Image>();
            AddLabel(world, "ValueText", &bar, "0.00A");
        }};
}

EnergyBarManager& BuildEnergyBars(engine::World& world, CubeLoading& loading,
                                  DiagnosisManager& diagnosis) {
    SceneObject& object = world.CreateObject("EnergyBarPanel");
    auto& bars = object.AddComponent<EnergyBarManager>();
    bars.energyBarPrefab = EnergyBarTemplate();
    bars.loadingAnimation = &loading;
    bars.diagnosisManager = &diagnosis;
    object.AddComponent<CameraFollower>();
    object.transform().setLocalScale(glm::vec3(0.5f));
    return bars;
}

PingColorMonitor& BuildPingIndicator(engine::World& world, SceneObject& panel) {
    SceneObject& object = world.CreateObject("PingIndicator", &panel);
    object.AddComponent<engine::MeshRenderer>().setSharedMaterial(
        std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Color")));
    auto& monitor = object.AddComponent<PingColorMonitor>();
    monitor.pingText = &AddLabel(world, "PingText", &object, PingColorMonitor::NO_DEVICE_TEXT);
    return monitor;
}

void BuildConnectionPanel(engine::World& world, const SceneSettings& settings,
                          BodyTrackerSampler& sampler, EnergyBarManager& bars) {
    SceneObject& object = world.CreateObject("RobotServerPanel");
    auto& server = object.AddComponent<UIRobotServer>();
    server.robotListDropdown = &AddDropdown(world, "RobotList", &object);
    const LabelledButton connect =
        AddButton(world, "ConnectButton", &object, UIRobotServer::kConnectText);
    const LabelledButton teleport =
        AddButton(world, "TeleportButton", &object, UIRobotServer::kTeleportText);
    server.connectButton = connect.button;
    server.connectButtonText = connect.label;
    server.teleportButton = teleport.button;
    server.teleportButtonText = teleport.label;
    server.pingColorMonitor = &BuildPingIndicator(world, object);
    server.energyBarManager = &bars;
    server.bodyTrackerSampler = &sampler;
    server.broadcastBindAddress = settings.discoveryBindAddress;
    server.broadcastPort = settings.discoveryPort;
    object.transform().setPosition({-0.8f, 1.3f, 1.2f});
}

void BuildFunctionPanel(engine::World& world, CubeLoading& loading, DiagnosisManager& diagnosis) {
    SceneObject& object = world.CreateObject("FunctionPanel");
    // Widgets first: the panel reads the mode button's caption when it is created.
    const LabelledButton scene = AddButton(world, "SwitchScene", &object, "返回菜单");
    const LabelledButton mode = AddButton(world, "SwitchMode", &object, "");
    const LabelledButton diagnose = AddButton(world, "Diagnose", &object, "延迟诊断");
    auto& panel = object.AddComponent<UIFunctionSetting>();
    panel.SwitchScene = scene.button;
    panel.SwitchMode = mode.button;
    panel.Diagnose = diagnose.button;
    panel.loadingAnimation = &loading;
    panel.diagnosisManager = &diagnosis;
    object.transform().setPosition({0.8f, 1.3f, 1.2f});
}

void BuildWeightPanel(engine::World& world, CubeLoading& loading) {
    SceneObject& object = world.CreateObject("WeightPanel");
    auto& panel = object.AddComponent<WeightSetting>();
    panel.GetSettingsButton = AddButton(world, "GetSettingsButton", &object, "获取配置").button;
    panel.SendDataButton = AddButton(world, "SendDataButton", &object, "发送").button;
    panel.DropdownConfig = &AddDropdown(world, "DropdownConfig", &object);
    panel.WeightInput = &AddInput(world, "WeightInput", &object);
    panel.ForceXInput = &AddInput(world, "ForceXInput", &object);
    panel.ForceYInput = &AddInput(world, "ForceYInput", &object);
    panel.ForceZInput = &AddInput(world, "ForceZInput", &object);
    panel.loadingAnimation = &loading;
    object.transform().setPosition({0.8f, 0.9f, 1.2f});
}

SceneObject& BuildCameraView(engine::World& world, const SceneSettings& settings) {
    SceneObject& quad = world.CreateObject("VideoQuad");
    auto& renderer = quad.AddComponent<engine::MeshRenderer>();
    renderer.setSharedMaterial(
        std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Texture")));
    quad.AddComponent<QuadHeightResizer>();
    quad.transform().setPosition({0.0f, 1.5f, 2.0f});
    quad.transform().setLocalScale({1.6f, 1.2f, 1.0f});

    auto& view = world.CreateObject("CameraView").AddComponent<WebRTCCamerView>();
    view.videoRenderer = &renderer;
    view.controllers = &engine::xr::Services::Controllers();
    view.extraLocalAddresses = settings.extraIceAddresses;

    world.CreateObject("CameraAnnouncements").AddComponent<MultiPortUdpListener>();
    return quad;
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

    CubeLoading& loading = BuildLoadingOverlay(world);
    DiagnosisManager& diagnosis = BuildDiagnosisOverlay(world);
    EnergyBarManager& bars = BuildEnergyBars(world, loading, diagnosis);
    BuildConnectionPanel(world, settings, *avatar.sampler, bars);
    BuildFunctionPanel(world, loading, diagnosis);
    BuildWeightPanel(world, loading);
    BuildBodyTrackingShell(world, origin, avatar.sampler->gameObject());

    // The overlays cover the video while they show; the panels stay, since their
    // resend routines need their objects active.
    std::vector<Ref<SceneObject>> covered;
    if (settings.withCamera) covered.emplace_back(&BuildCameraView(world, settings));
    loading.componentsToHide = covered;
    diagnosis.componentsToHide = covered;
    // The loading overlay starts hidden.
    loading.gameObject().SetActive(false);
}

}  // namespace teleop::scenes
