/*
 * Turns on video see-through and wires two buttons, each of which starts a routine that shows the
 * overlay, waits, loads its scene asynchronously and hides the overlay again.
 */
#include "shell/startup/set_up.hpp"

#include <utility>

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/routine/routine.hpp"
#include "engine/xr/services.hpp"

namespace teleop {

void SetUp::Start() {
    engine::xr::Services::Display().SetVideoSeeThrough(true);
    SetupButtonListeners();
}

void SetUp::SetupButtonListeners() {
    // The handlers hold a weak reference: a button may outlive the menu.
    engine::Ref<SetUp> self(this);
    if (engine::Button* half = halfBodyTrackingButton.get()) {
        half->onClick.AddListener([self] {
            if (SetUp* menu = self.get()) menu->OnHalfBodyTrackingClick();
        });
    }
    if (engine::Button* full = fullBodyTrackingButton.get()) {
        full->onClick.AddListener([self] {
            if (SetUp* menu = self.get()) menu->OnFullBodyTrackingClick();
        });
    }
}

void SetUp::OnHalfBodyTrackingClick() {
    engine::Log::Info("切换到半身追踪场景");
    StartRoutine(LoadSceneWithLoading("HalfScene", "正在加载半身追踪场景..."));
}

void SetUp::OnFullBodyTrackingClick() {
    engine::Log::Info("切换到全身追踪场景");
    StartRoutine(LoadSceneWithLoading("BodyTracking", "正在加载全身追踪场景..."));
}

// Both strings are taken by value because the routine outlives the call that starts it: sceneName
// is read only after the first wait, when a reference to the caller's temporary would dangle.
engine::Routine SetUp::LoadSceneWithLoading(std::string sceneName, std::string loadingMessage) {
    if (CubeLoading* loading = loadingComponent.get()) {
        loading->baseLoadingText = std::move(loadingMessage);
        loading->Show();
    }
    co_await engine::WaitForSeconds(0.5);
    // Holding the shared pointer keeps the operation alive while it is polled once per frame.
    const std::shared_ptr<engine::AsyncOperation> operation = world().LoadSceneAsync(sceneName);
    while (!operation->isDone()) co_await engine::NextFrame();
    // The overlay is resolved again because it may have been destroyed during the waits.
    if (CubeLoading* loading = loadingComponent.get()) loading->Hide();
}

}  // namespace teleop
