#pragma once

namespace engine {
class World;
}

namespace teleop::scenes {

// The scene menu "Setup": the operator's camera, a panel that keeps with the view and
// carries the half-body and full-body buttons, and the loading overlay shown while the
// chosen scene loads.
void BuildSetupScene(engine::World& world);

}  // namespace teleop::scenes
