#include "scenes/setup_scene.hpp"

#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"
#include "overlays/cube_loading.hpp"
#include "shell/set_up.hpp"
#include "shell/snap_follow.hpp"
#include "shell/ui_manager.hpp"

namespace teleop::scenes {
namespace {

using engine::SceneObject;

engine::Label& AddMenuLabel(engine::World& world, const std::string& name, SceneObject* parent,
                            const std::string& text) {
    auto& label = world.CreateObject(name, parent).AddComponent<engine::Label>();
    label.setText(text);
    return label;
}

engine::Button& AddMenuButton(engine::World& world, const std::string& name, SceneObject& parent,
                              const std::string& caption, glm::vec3 position) {
    SceneObject& object = world.CreateObject(name, &parent);
    object.transform().setLocalPosition(position);
    auto& button = object.AddComponent<engine::Button>();
    AddMenuLabel(world, name + "Text", &object, caption);
    return button;
}

CubeLoading& BuildMenuLoadingOverlay(engine::World& world) {
    SceneObject& object = world.CreateObject("LoadingOverlay");
    auto& loading = object.AddComponent<CubeLoading>();
    SceneObject& cube = world.CreateObject("LoadingCube", &object);
    cube.transform().setLocalScale(glm::vec3(0.1f));
    auto& cubeRenderer = cube.AddComponent<engine::MeshRenderer>();
    auto material = std::make_shared<engine::Material>(engine::Shader::Find("Lit"));
    material->setColor(engine::Color{0.2f, 0.6f, 1.0f, 1.0f});
    cubeRenderer.setSharedMaterial(material);
    loading.cubeTransform = &cube.transform();
    loading.cubeRenderer = &cubeRenderer;
    loading.loadingText = &AddMenuLabel(world, "LoadingText", &object, "");
    object.transform().setPosition({0.0f, 1.5f, 1.5f});
    return loading;
}

}  // namespace

void BuildSetupScene(engine::World& world) {
    auto& camera = world.CreateObject("Main Camera").AddComponent<engine::Camera>();
    camera.isMainCamera = true;
    camera.transform().setPosition({0.0f, 1.6f, 0.0f});

    // The panel root stands 1 m before the view and faces the operator.
    SceneObject& panels = world.CreateObject("MenuPanels");
    auto& follow = panels.AddComponent<SnapFollow>();
    follow.m_Target = &camera.transform();
    follow.m_TargetOffset = {0.0f, 0.0f, 1.0f};
    auto& uiManager = panels.AddComponent<UIManager>();
    uiManager._lazyFollow = &follow;

    SceneObject& menu = world.CreateObject("SetupMenu", &panels);
    AddMenuLabel(world, "Title", &menu, "选择追踪模式");
    engine::Button& half =
        AddMenuButton(world, "HalfBodyTracking", menu, "半身追踪", {-0.2f, 0.0f, 0.0f});
    engine::Button& full =
        AddMenuButton(world, "FullBodyTracking", menu, "全身追踪", {0.2f, 0.0f, 0.0f});

    CubeLoading& loading = BuildMenuLoadingOverlay(world);
    loading.componentsToHide = std::vector<engine::Ref<SceneObject>>{&panels};

    auto& setUp = world.CreateObject("SetUp").AddComponent<SetUp>();
    setUp.halfBodyTrackingButton = &half;
    setUp.fullBodyTrackingButton = &full;
    setUp.loadingComponent = &loading;

    // The loading overlay starts hidden.
    loading.gameObject().SetActive(false);
}

}  // namespace teleop::scenes
