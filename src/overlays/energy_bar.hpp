#pragma once

#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/ui/image.hpp"
#include "engine/ui/label.hpp"

namespace teleop {

// One current bar of the panel's table.
struct EnergyBar {
    engine::Ref<engine::SceneObject> barObject;
    engine::Ref<engine::Image> fillImage;
    float currentValue = 0.0f;  // |last applied current|, amperes
    float maxValue = 15.0f;     // full and red from here on
    engine::Ref<engine::Label> valueText;
    engine::Ref<engine::Label> nameText;  // never filled by the panel
};

}  // namespace teleop
