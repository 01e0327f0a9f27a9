#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/behaviour.hpp"

namespace teleop {

// Process-wide holder of the last camera announcement: the signaling URL and the camera
// size. Written by the announcement listener threads, read by the camera view each frame.
// Every member is read and written whole under the class-level lock.
class SharedDataManager : public engine::Behaviour {
  public:
    SharedDataManager() = default;
    ~SharedDataManager() override;

    // The holder, created when there is none. Only the main thread (the one that ran the
    // launch step, or the first caller before it) creates; any other thread that finds none
    // (the world is gone) gets nullptr instead of touching the scene off the main thread.
    static SharedDataManager* Instance();

    std::string WebRtcSignalingUrl() const;
    void SetWebRtcSignalingUrl(std::string url);
    int camera_info_width() const;
    void set_camera_info_width(int width);
    int camera_info_height() const;
    void set_camera_info_height(int height);
    int ConnectionStatus() const;
    void SetConnectionStatus(int status);

    void ResetData();

    void Awake() override;
    void OnDestroy() override;

  private:
    friend void LaunchSharedDataManager();
    static void Initialize();

    static std::atomic<SharedDataManager*> _instance;
    // Recursive: creation under the lock runs Awake, which takes it again.
    static std::recursive_mutex _lock;
    static std::atomic<bool> _isInitialized;
    // The thread that created the first holder; only it creates holders.
    static std::atomic<std::thread::id> mainThread_;

    std::string webRtcSignalingUrl_;
    int cameraInfoWidth_ = 0;
    int cameraInfoHeight_ = 0;
    int connectionStatus_ = -1;
};

// The launch step: the host calls it once on the main thread before the first scene loads
// (a world must exist).
void LaunchSharedDataManager();

}  // namespace teleop
