#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/color.hpp"
#include "scenes/scene_settings.hpp"

namespace engine {
class Button;
class Dropdown;
class Label;
class Material;
class SceneObject;
class Slider;
class TextInput;
class World;
}  // namespace engine

namespace teleop {
class BodyTrackerSampler;
class CubeLoading;
class DiagnosisManager;
class EnergyBarManager;
class Player;
}  // namespace teleop

namespace teleop::scenes {

// The pieces the scenes share. Object names are what the host's console and the demo
// find widgets by: keep them.

std::shared_ptr<engine::Material> LitMaterial(engine::Color color);

engine::Label& AddLabel(engine::World& world, const std::string& name, engine::SceneObject* parent,
                        const std::string& text);

struct LabelledButton {
    engine::Button* button = nullptr;
    engine::Label* label = nullptr;
};

// A button with its caption as the first label among its children ("<name>Text").
LabelledButton AddButton(engine::World& world, const std::string& name, engine::SceneObject* parent,
                         const std::string& caption);

// A dropdown with its caption label ("<name>Caption"), showing the first option if any.
engine::Dropdown& AddDropdown(engine::World& world, const std::string& name,
                              engine::SceneObject* parent,
                              const std::vector<std::string>& options = {});

engine::TextInput& AddInput(engine::World& world, const std::string& name,
                            engine::SceneObject* parent);

engine::Slider& AddSlider(engine::World& world, const std::string& name,
                          engine::SceneObject* parent, float min, float max, bool wholeNumbers);

// The controller rays on the controller service's grips (which live as long as the host).
Player& BuildPlayer(engine::World& world, engine::SceneObject* parent);

// Still active when built: the caller sets what it covers, then hides it.
CubeLoading& BuildLoadingOverlay(engine::World& world);

struct OperatorPanels {
    CubeLoading* loading = nullptr;
    DiagnosisManager* diagnosis = nullptr;
    EnergyBarManager* bars = nullptr;
};

// What both teleoperation scenes show: the loading and diagnosis overlays, the current
// bars, the connection panel with its ping indicator, the function panel, the item mass
// and force panel and (with settings.withCamera) the camera view, which the overlays
// cover. Without a sampler, teleoperation runs on the link's flag alone. The loading
// overlay ends hidden.
OperatorPanels BuildOperatorPanels(engine::World& world, const SceneSettings& settings,
                                   BodyTrackerSampler* sampler = nullptr);

}  // namespace teleop::scenes
