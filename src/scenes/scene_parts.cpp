/*
 * Builds the widgets and panels the scenes share: small Add helpers make one widget each, and the
 * Build functions combine them. BuildOperatorPanels makes the loading and diagnosis overlays
 * first, because the bars and the function panel take both and the weight panel takes the loading
 * overlay; the bars then go to the connection panel. Components reach each other through pointers
 * set here, and a returned reference or pointer owns nothing and lasts as long as its scene
 * object. The video quad comes last and is given to both overlays as what they hide.
 */
#include "scenes/scene_parts.hpp"

#include <glm/vec3.hpp>

#include "camera/multi_port_udp_listener.hpp"
#include "camera/quad_height_resizer.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/world.hpp"
#include "engine/render/line_renderer.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/image.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/rect_transform.hpp"
#include "engine/ui/slider.hpp"
#include "engine/ui/text_input.hpp"
#include "engine/xr/services.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/camera_follower.hpp"
#include "overlays/circular_progress_controller.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "panels/weight_setting.hpp"
#include "shell/panels/player.hpp"

namespace teleop::scenes {

using engine::Ref;
using engine::SceneObject;

// Each call makes a new material, so objects share one only if they are given the same pointer:
// the half-body scene makes one for all its bone cubes, while the loading cube has its own.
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

LabelledButton AddButton(engine::World& world, const std::string& name, SceneObject* parent,
                         const std::string& caption) {
    // The label goes on a child object, so a button named "Diagnose" has its caption on
    // "DiagnoseText". The returned pair is just two handles to components that belong to the scene
    // objects.
    SceneObject& object = world.CreateObject(name, parent);
    LabelledButton made;
    made.button = &object.AddComponent<engine::Button>();
    made.label = &AddLabel(world, name + "Text", &object, caption);
    return made;
}

engine::Dropdown& AddDropdown(engine::World& world, const std::string& name, SceneObject* parent,
                              const std::vector<std::string>& options) {
    SceneObject& object = world.CreateObject(name, parent);
    auto& dropdown = object.AddComponent<engine::Dropdown>();
    dropdown.captionText = &AddLabel(world, name + "Caption", &object, "");
    // With no options, as for the robot list and the weight configuration, both calls are skipped
    // and the caption stays blank instead of showing an entry that does not exist. The refresh
    // comes after the options are added, since the caption is taken from them.
    if (!options.empty()) {
        dropdown.AddOptions(options);
        dropdown.RefreshShownValue();
    }
    return dropdown;
}

engine::TextInput& AddInput(engine::World& world, const std::string& name, SceneObject* parent) {
    return world.CreateObject(name, parent).AddComponent<engine::TextInput>();
}

// Sets the range and stepping but no starting value; a panel that needs a certain value has to set
// it itself.
engine::Slider& AddSlider(engine::World& world, const std::string& name, SceneObject* parent,
                          float min, float max, bool wholeNumbers) {
    auto& slider = world.CreateObject(name, parent).AddComponent<engine::Slider>();
    slider.setMinValue(min);
    slider.setMaxValue(max);
    slider.setWholeNumbers(wholeNumbers);
    return slider;
}

// The parent may be null: the half-body scene passes null, while the full-body shell passes the
// tracking origin so that the rays move with it.
Player& BuildPlayer(engine::World& world, SceneObject* parent) {
    SceneObject& object = world.CreateObject("Player", parent);
    auto& player = object.AddComponent<Player>();
    auto ray = [&world, &object](const char* name) {
        SceneObject& rayObject = world.CreateObject(name, &object);
        rayObject.AddComponent<engine::LineRenderer>().positions = {glm::vec3(0.0f),
                                                                    glm::vec3(0.0f, 0.0f, 3.0f)};
        return &rayObject;
    };
    player.leftHandRay = ray("LeftHandRay");
    player.rightHandRay = ray("RightHandRay");
    auto& controllers = engine::xr::Services::Controllers();
    player.leftGrip = &controllers.GripAction(engine::xr::ControllerHand::Left);
    player.rightGrip = &controllers.GripAction(engine::xr::ControllerHand::Right);
    return player;
}

CubeLoading& BuildLoadingOverlay(engine::World& world) {
    SceneObject& object = world.CreateObject("LoadingOverlay");
    auto& loading = object.AddComponent<CubeLoading>();
    SceneObject& cube = world.CreateObject("LoadingCube", &object);
    auto& cubeRenderer = cube.AddComponent<engine::MeshRenderer>();
    cubeRenderer.setSharedMaterial(LitMaterial(engine::Color{0.2f, 0.6f, 1.0f, 1.0f}));
    cube.transform().setLocalScale(glm::vec3(0.1f));
    // Points at the cube and not at the overlay's root, so moving or turning the cube leaves the
    // loading text in place.
    loading.cubeTransform = &cube.transform();
    loading.cubeRenderer = &cubeRenderer;
    loading.loadingText = &AddLabel(world, "LoadingText", &object, "");
    loading.baseLoadingText = "加载中...";
    object.transform().setPosition({0.0f, 1.5f, 1.5f});
    return loading;
}

namespace {

DiagnosisManager& BuildDiagnosisOverlay(engine::World& world) {
    SceneObject& object = world.CreateObject("DiagnosisOverlay");
    auto& diagnosis = object.AddComponent<DiagnosisManager>();

    SceneObject& ringObject = world.CreateObject("ProgressRing", &object);
    auto& ringImage = ringObject.AddComponent<engine::Image>();
    // The ring gets a material of its own, so changes to it do not reach other images. The Filled
    // type below lets it draw a partial ring, which a plain image cannot.
    ringImage.material = std::make_shared<engine::Material>(engine::Shader::Find("UI/Default"));
    ringImage.type = engine::Image::Type::Filled;
    diagnosis.progressController = &ringObject.AddComponent<CircularProgressController>();
    diagnosis.progressText = &AddLabel(world, "ProgressText", &object, "0%");
    diagnosis.stopButton = AddButton(world, "StopButton", &object, "停止诊断").button;

    // The results of success and failure live under two separate panel objects, so either set can
    // be shown or hidden as a unit by switching its panel.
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
    // The builder captures nothing and finds its world through the bar it is given, so the
    // template stays usable after this function returns and in whichever world the copy is made.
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
    // Halves whatever is placed under the panel: a bar of 0.12 by 0.25 from the template comes out
    // at 0.06 by 0.125.
    object.transform().setLocalScale(glm::vec3(0.5f));
    return bars;
}

PingColorMonitor& BuildPingIndicator(engine::World& world, SceneObject& panel) {
    SceneObject& object = world.CreateObject("PingIndicator", &panel);
    // The indicator has its own material, so a colour change on it touches nothing else that uses
    // this shader.
    object.AddComponent<engine::MeshRenderer>().setSharedMaterial(
        std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Color")));
    auto& monitor = object.AddComponent<PingColorMonitor>();
    monitor.pingText = &AddLabel(world, "PingText", &object, PingColorMonitor::NO_DEVICE_TEXT);
    return monitor;
}

void BuildConnectionPanel(engine::World& world, const SceneSettings& settings,
                          EnergyBarManager& bars, BodyTrackerSampler* sampler) {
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
    // Without a sampler the field keeps its initial value; the half-body scene takes this path.
    if (sampler != nullptr) server.bodyTrackerSampler = sampler;
    server.broadcastBindAddress = settings.discoveryBindAddress;
    server.broadcastPort = settings.discoveryPort;
    object.transform().setPosition({-0.8f, 1.3f, 1.2f});
}

void BuildFunctionPanel(engine::World& world, CubeLoading& loading, DiagnosisManager& diagnosis) {
    SceneObject& object = world.CreateObject("FunctionPanel");
    // Widgets first: the panel reads the mode button's caption when it is created.
    const LabelledButton scene = AddButton(world, "SwitchScene", &object, "返回菜单");
    // The caption starts empty, but its label still has to exist before UIFunctionSetting is
    // added; moving AddComponent above this line would leave the panel no caption to read.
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

// The configuration list and the inputs start empty; nothing here supplies a default weight or
// force.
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

// Returns the quad alone, since that is what the overlays hide. The view and the listener sit on
// separate objects, so hiding the picture does not deactivate them.
SceneObject& BuildCameraView(engine::World& world, const SceneSettings& settings) {
    SceneObject& quad = world.CreateObject("VideoQuad");
    auto& renderer = quad.AddComponent<engine::MeshRenderer>();
    renderer.setSharedMaterial(
        std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Texture")));
    quad.AddComponent<QuadHeightResizer>();
    // The overlays, at z 1.5 and 1.4, stand nearer the origin than this quad at 2.0.
    quad.transform().setPosition({0.0f, 1.5f, 2.0f});
    // Starts at 4:3, as 1.6 / 1.2 is about 1.33.
    quad.transform().setLocalScale({1.6f, 1.2f, 1.0f});

    auto& view = world.CreateObject("CameraView").AddComponent<WebRTCCamerView>();
    // The view draws through the quad's renderer although it sits on another object, so the quad
    // must be built first.
    view.videoRenderer = &renderer;
    view.controllers = &engine::xr::Services::Controllers();
    view.extraLocalAddresses = settings.extraIceAddresses;

    world.CreateObject("CameraAnnouncements").AddComponent<MultiPortUdpListener>();
    return quad;
}

}  // namespace

OperatorPanels BuildOperatorPanels(engine::World& world, const SceneSettings& settings,
                                   BodyTrackerSampler* sampler) {
    OperatorPanels panels;
    CubeLoading& loading = BuildLoadingOverlay(world);
    DiagnosisManager& diagnosis = BuildDiagnosisOverlay(world);
    EnergyBarManager& bars = BuildEnergyBars(world, loading, diagnosis);
    BuildConnectionPanel(world, settings, bars, sampler);
    BuildFunctionPanel(world, loading, diagnosis);
    BuildWeightPanel(world, loading);

    // The overlays cover the video while they show; the panels stay, since their
    // resend routines need their objects active.
    std::vector<Ref<SceneObject>> covered;
    // Without the camera the list stays empty, so the overlays have nothing to hide, and no quad,
    // view or listener is created.
    if (settings.withCamera) covered.emplace_back(&BuildCameraView(world, settings));
    loading.componentsToHide = covered;
    diagnosis.componentsToHide = covered;
    // Comes after the wiring because the overlay is built active and should have its list before
    // it is switched off. The diagnosis overlay's object is left active here.
    loading.gameObject().SetActive(false);

    // These point at components held by the scene objects, so they go stale if an overlay or the
    // bar panel is destroyed.
    panels.loading = &loading;
    panels.diagnosis = &diagnosis;
    panels.bars = &bars;
    return panels;
}

}  // namespace teleop::scenes
