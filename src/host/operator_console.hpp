#pragma once

#include <string>
#include <string_view>

namespace engine {
class SceneObject;
class World;
}  // namespace engine

namespace teleop::host {

// The operator's console: our stand-in for pointing at the panels with a controller
// ray. It shows the panels' current texts and works their widgets, which it finds by
// object name among the active objects of the loaded scene. Main thread only.
class OperatorConsole {
  public:
    struct Outcome {
        bool ok = true;
        bool quit = false;
        bool show = false;  // the command asks for the view
        std::string message;
    };

    explicit OperatorConsole(engine::World& world) : world_(&world) {}

    // The panels as they stand: robot list, buttons and their captions, ping, control
    // mode, diagnosis, item records and inputs, bars, overlays, video.
    std::string View() const;
    // One command line (see HelpText).
    Outcome Execute(std::string_view line);

    static std::string HelpText();

  private:
    template <class T>
    T* FindWidget(std::string_view name, std::string& why) const;

    engine::World* world_;
};

}  // namespace teleop::host
