#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/color.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/routine/routine.hpp"
#include "engine/ui/label.hpp"

namespace teleop {

// Shows the quality of the path to the connected robot: pings its address once
// per cycle, keeps the last round trips, and shows their mean as text and as the
// colour of its own object. "No Device" in red without an address.
class PingColorMonitor : public engine::Behaviour {
  public:
    // A ping in flight, as the routine polls it; released by destroying it.
    class PendingPing {
      public:
        virtual ~PendingPing() = default;
        virtual bool isDone() const = 0;
        // Round trip in whole milliseconds; negative when the ping failed.
        virtual int time() const = 0;
    };
    // Creates a ping of an address; may throw (the failure is counted).
    using PingFactory = std::function<std::unique_ptr<PendingPing>(const std::string& address)>;

    static constexpr int MAX_FAILED_PINGS = 5;
    static constexpr const char* NO_DEVICE_TEXT = "No Device";

    PingColorMonitor() = default;
    ~PingColorMonitor() override;

    // Scene-set.
    float updateInterval = 1.0f;
    engine::Ref<engine::Label> pingText;
    float goodThreshold = 50.0f;
    float warningThreshold = 200.0f;
    float pingTimeout = 2.0f;
    engine::Color goodColor{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color warningColor{1.0f, 0.5f, 0.0f, 1.0f};
    engine::Color badColor{1.0f, 0.0f, 0.0f, 1.0f};
    int maxHistorySize = 10;
    int minHistoryForDisplay = 3;

    // Without one the engine's ICMP ping is used.
    void SetPingFactory(PingFactory factory) { pingFactory_ = std::move(factory); }

    // Empty text clears the address.
    void SetConnectedDeviceIP(const std::string& ip);

    const std::string& connectedDeviceIP() const { return connectedDeviceIP_; }
    bool hasConnectedDevice() const { return hasConnectedDevice_; }
    float currentAveragePing() const { return currentAveragePing_; }
    int failedPingsCount() const { return failedPingsCount_; }
    const std::vector<float>& pingHistory() const { return pingHistory_; }
    bool isCoroutineRunning() const { return pingRoutine_.IsRunning(); }
    bool isPinging() const { return currentPing_ != nullptr; }

    static float CalculateAverage(const std::vector<float>& values);

    void Start() override;
    void OnEnable() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

  private:
    engine::Routine PingRoutine();
    void StartPingRoutine();
    void StartPing();
    void ReleasePing() { currentPing_.reset(); }
    void HandlePingError();
    void HandlePingTimeout();
    void HandlePingResult();
    void AddPingToHistory(float roundTripMs);
    void UpdatePingText(const std::string& text);
    void UpdateColor(const engine::Color& color);

    engine::Ref<engine::Renderer> meshRenderer_;
    std::shared_ptr<engine::Material> originalMaterial_;
    std::string connectedDeviceIP_;
    bool hasConnectedDevice_ = false;
    bool isRunning_ = true;
    bool startCompleted_ = false;
    std::unique_ptr<PendingPing> currentPing_;
    std::vector<float> pingHistory_;
    float currentAveragePing_ = -1.0f;
    int failedPingsCount_ = 0;
    engine::RoutineHandle pingRoutine_;
    PingFactory pingFactory_;
};

}  // namespace teleop
