#pragma once

#include <string>

namespace engine {
class World;
}

namespace teleop::scenes {

// A scene whose content is not built yet: one empty root object and a log line, so
// that loading it by name (the function panel's scene button loads "Setup") works.
void BuildPlaceholderScene(engine::World& world, const std::string& name);

}  // namespace teleop::scenes
