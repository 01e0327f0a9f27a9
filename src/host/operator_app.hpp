#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/clock.hpp"
#include "scenes/scene_settings.hpp"

namespace engine {
class World;
}

namespace teleop::host {

struct AppOptions {
    double frameRate = 72.0;
    scenes::SceneSettings scene;
    std::string firstScene = "BodyTracking";
    // None: the steady clock of the host. Benchmarks pass a manual one.
    std::unique_ptr<engine::Clock> clock;
};

// The app as the headset runs it: one world with the registered scenes, the simulated
// headset services, the shared camera holder, and the first scene loaded. Main thread.
class OperatorApp {
  public:
    explicit OperatorApp(AppOptions options);
    ~OperatorApp();
    OperatorApp(const OperatorApp&) = delete;
    OperatorApp& operator=(const OperatorApp&) = delete;

    engine::World& world() { return *world_; }
    double frameRate() const { return frameRate_; }

    // One frame, now.
    void Step();
    // Frames at the frame rate until `stop` holds (checked after each frame).
    void RunPaced(const std::function<bool()>& stop);
    // Focus loss and quit reach every component, then the scene is torn down: threads
    // stopped within their limits, sockets closed. Idempotent.
    void Shutdown();

  private:
    double frameRate_;
    std::unique_ptr<engine::World> world_;
    bool shutDown_ = false;
};

}  // namespace teleop::host
