/*
 * Builds the menu scene in order of need: the camera first, then a panel root that follows it, two
 * tracking-mode buttons under that root, and a loading overlay. Later parts receive pointers to
 * earlier ones, and a SetUp component finally ties the buttons and the overlay together. This code
 * only wires objects; it handles no clicks itself.
 */
#include "scenes/setup_scene.hpp"

#include <glm/vec3.hpp>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/button.hpp"
#include "overlays/cube_loading.hpp"
#include "scenes/scene_parts.hpp"
#include "shell/common/snap_follow.hpp"
#include "shell/panels/ui_manager.hpp"
#include "shell/startup/set_up.hpp"

namespace teleop::scenes {
namespace {

using engine::SceneObject;

engine::Button& AddMenuButton(engine::World& world, const std::string& name, SceneObject& parent,
                              const std::string& caption, glm::vec3 position) {
    engine::Button& button = *AddButton(world, name, &parent, caption).button;
    // The position is relative to the parent, so the button moves with the panel.
    button.transform().setLocalPosition(position);
    return button;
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
    AddLabel(world, "Title", &menu, "选择追踪模式");
    // The buttons sit 0.2 to either side of the menu's center, 0.4 apart.
    engine::Button& half =
        AddMenuButton(world, "HalfBodyTracking", menu, "半身追踪", {-0.2f, 0.0f, 0.0f});
    engine::Button& full =
        AddMenuButton(world, "FullBodyTracking", menu, "全身追踪", {0.2f, 0.0f, 0.0f});

    CubeLoading& loading = BuildLoadingOverlay(world);
    // Listing the panel root covers the title and both buttons, which hang below it through
    // SetupMenu.
    loading.componentsToHide = std::vector<engine::Ref<SceneObject>>{&panels};

    auto& setUp = world.CreateObject("SetUp").AddComponent<SetUp>();
    setUp.halfBodyTrackingButton = &half;
    setUp.fullBodyTrackingButton = &full;
    setUp.loadingComponent = &loading;

    // The loading overlay starts hidden.
    loading.gameObject().SetActive(false);
}

}  // namespace teleop::scenes
