#include "host/operator_app.hpp"

#include <thread>

#include "camera/shared_data_manager.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "scenes/scene_registry.hpp"
#include "shell/startup/boot.hpp"

namespace teleop::host {

OperatorApp::OperatorApp(AppOptions options) : frameRate_(options.frameRate) {
    Boot::InitializeBeforeSplashScreen();
    world_ = std::make_unique<engine::World>(
        options.clock ? std::move(options.clock) : std::make_unique<engine::SteadyClock>());
    scenes::RegisterScenes(*world_, options.scene);
    LaunchSharedDataManager();
    Boot::InitializeBeforeSceneLoad();
    world_->LoadSceneImmediate(options.firstScene);
}

OperatorApp::~OperatorApp() {
    Shutdown();
}

void OperatorApp::Step() {
    world_->Step();
}

void OperatorApp::RunPaced(const std::function<bool()>& stop) {
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / frameRate_));
    auto next = clock::now();
    while (!world_->quitRequested()) {
        world_->Step();
        if (stop && stop()) return;
        next += interval;
        const auto now = clock::now();
        // After a long stall, start the rhythm afresh instead of racing to catch up.
        if (next < now - interval) next = now;
        std::this_thread::sleep_until(next);
    }
}

void OperatorApp::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    engine::Log::Info("[Host] Shutting down");
    world_->SendApplicationFocus(false);
    world_->Quit();
    // Destroying the world destroys every object: the components stop their threads
    // and close their sockets in their destroy steps.
    world_.reset();
    engine::xr::Services::Reset();
    engine::Log::Info("[Host] Stopped");
    engine::Log::Flush();
}

}  // namespace teleop::host
