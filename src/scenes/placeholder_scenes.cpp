/*
 * Gives a scene one empty root, "SetupRoot" for the name "Setup", and logs a warning.
 */
#include "scenes/placeholder_scenes.hpp"

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"

namespace teleop::scenes {

void BuildPlaceholderScene(engine::World& world, const std::string& name) {
    world.CreateObject(name + "Root");
    engine::Log::Warning("[Scenes] Scene \"{}\" has no content yet", name);
}

}  // namespace teleop::scenes
