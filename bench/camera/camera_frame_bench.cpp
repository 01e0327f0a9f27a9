// Per-frame costs of the camera view on the main thread: the view's frame step, and the
// stack's update step that takes a decoded frame into the quad's texture, per stream size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/shared_data_manager.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/rtc/rtc_video_track.hpp"
#include "engine/xr/sim/sim_controllers.hpp"

namespace {

std::size_t FrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// The texture's part of the update step: the frame's bytes into the texture, marked shown.
void BM_TextureUpload(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    engine::Texture2D texture(width, height);
    std::vector<std::uint8_t> frame(FrameBytes(width, height), 0x80);
    for (auto _ : state) {
        benchmark::DoNotOptimize(texture.LoadRawTextureData(frame));
        texture.Apply();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.size()));
}

// The whole update step of one track with a new frame waiting each time: take the frame
// from the decoder's slot under its lock, upload it. The decoder's side is one counter step
// (its row copy runs on its own thread and is not part of the main thread's frame).
void BM_TrackUpdateStep(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    engine::rtc::RtcVideoTrack track("video0");
    const auto& slot = track.slot();
    std::vector<std::uint8_t> spare(FrameBytes(width, height), 0x80);
    {
        std::lock_guard lock(slot->mutex);
        slot->rgba.assign(FrameBytes(width, height), 0x80);
        slot->width = width;
        slot->height = height;
    }
    for (auto _ : state) {
        {
            std::lock_guard lock(slot->mutex);
            if (slot->rgba.size() != spare.size()) slot->rgba = spare;
            ++slot->sequence;
        }
        benchmark::DoNotOptimize(track.UpdateTexture());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(FrameBytes(width, height)));
}

// The view's frame step once started: stick nudge, holder reads, ratio test, and the
// stack's event queue (empty here).
void BM_ViewFrameStep(benchmark::State& state) {
    engine::TestWorld world;
    teleop::LaunchSharedDataManager();
    engine::xr::sim::SimControllers controllers(engine::xr::sim::SimControllers::Motion::Still);
    controllers.SetThumbstick(engine::xr::ControllerHand::Right, {0.7f, 0.0f});
    auto& quadObject = world->CreateObject("VideoQuad");
    auto& quad = quadObject.AddComponent<engine::Renderer>();
    quad.setMaterial(std::make_shared<engine::Material>(nullptr));
    auto& view = world->CreateObject("CameraView").AddComponent<teleop::WebRTCCamerView>();
    view.videoRenderer = engine::Ref<engine::Renderer>(&quad);
    view.controllers = &controllers;
    view.isWebRTCInitialized = true;  // started: the step no longer connects
    auto* holder = teleop::SharedDataManager::Instance();
    holder->SetWebRtcSignalingUrl("ws://127.0.0.1:8443/signal");
    holder->set_camera_info_width(1280);
    holder->set_camera_info_height(720);
    for (auto _ : state) {
        view.Update();
        benchmark::ClobberMemory();
    }
}

#define SIZES Args({640, 480})->Args({1280, 720})
BENCHMARK(BM_TextureUpload)->SIZES;
BENCHMARK(BM_TrackUpdateStep)->SIZES;
BENCHMARK(BM_ViewFrameStep);

}  // namespace

BENCHMARK_MAIN();
