#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "body_tracking_extended.pb.h"
#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/thread/background_thread.hpp"
#include "link/robot_link_core.hpp"
#include "link/tracker_joint_record.hpp"
#include "overlays/energy_bar_manager.hpp"

namespace teleop {

// The robot data link: one UDP socket per robot connection. Sends may come from
// the main thread and the 100 Hz sender at once; replies arrive on a receive
// thread and reach the main thread through two locked queues drained in Update.
// Added at run time to the connection panel's object.
class BodyTrackingUDPClient : public engine::Behaviour {
  public:
    static constexpr int SERVER_PORT = RobotLinkCore::SERVER_PORT;
    static constexpr float BUTTON_THRESHOLD = RobotLinkCore::BUTTON_THRESHOLD;
    static constexpr double ROBOT_DATA_TIMEOUT = 5.0;

    BodyTrackingUDPClient();
    ~BodyTrackingUDPClient() override;

    // Main thread, once, right after the link is created.
    void Initialize(const std::string& ip, engine::Ref<EnergyBarManager> energyBarManagerRef);
    void SetEnergyBarManager(engine::Ref<EnergyBarManager> energyBarManagerRef);
    int GetActualPort() const { return core_->localPort(); }
    int GetLocalPort() const { return core_->localPort(); }
    const std::string& serverIP() const { return serverIP_; }

    void SendBodyPoseDataOnly(std::span<const TrackerJointRecord> records) {
        core_->SendBodyPoseDataOnly(records);
    }
    void SendControllerDataOnly() { core_->SendControllerDataOnly(); }
    void SendBodyPoseData(std::span<const TrackerJointRecord> records) {
        core_->SendBodyPoseData(records);
    }
    void SendUpperBodyData(std::span<const std::uint8_t> bytes) { core_->SendUpperBodyData(bytes); }
    void SendUpperBodyDataWithController(std::span<const TrackerJointRecord> records) {
        core_->SendUpperBodyDataWithController(records);
    }
    void SendWeightData(float weight, float forceX, float forceY, float forceZ,
                        const std::string& caseName, const std::string& description) {
        core_->SendWeightData(weight, forceX, forceY, forceZ, caseName, description);
    }
    void SendWeightRequest() { core_->SendWeightRequest(); }
    void SendControlModeCommand(const std::string& controlMode) {
        core_->SendControlModeCommand(controlMode);
    }
    void SendDelayedDiagnosisCommand(bool run) { core_->SendDelayedDiagnosisCommand(run); }

    bool HasRecentItemMassForceResponse(float withinSeconds) const {
        return core_->HasRecentItemMassForceResponse(withinSeconds);
    }

    // The per-frame step: robot data, then diagnosis results, then the time-out.
    void Update() override;
    void ProcessRobotDataQueue();
    void ProcessDiagnosisResultQueue();
    void CheckRobotDataTimeout();

    // Destroy step: clear the flag, close (wakes the receive), join at most 1 s.
    void OnDestroy() override;

    const std::string& currentControlMode() const { return currentControlMode_; }
    double lastRobotDataTime() const { return lastRobotDataTime_; }
    bool isReceiving() const { return core_->isReceiving.load(); }
    // A thread that keeps sending through this link (the 100 Hz sender) holds this.
    const std::shared_ptr<RobotLinkCore>& core() const { return core_; }

  private:
    void ProcessRobotData(const RobotData& robotData, bool log);
    void ProcessDelayedDiagnosisResult(const DelayedDiagnosisResult& result, bool log);
    // One warning a second at most with the items the full queues dropped.
    void ReportDrops();
    void Shutdown();

    std::shared_ptr<RobotLinkCore> core_;

  public:
    // Raised on the main thread during Update.
    engine::Event<const std::string&>& OnControlModeChanged;
    engine::Event<const DelayedDiagnosisResult&>& OnDelayedDiagnosisResultReceived;
    // Raised on the receive thread; listeners move main-thread work over themselves.
    engine::Event<std::shared_ptr<const ItemMassForceResponse>>& OnItemMassForceResponseReceived;

  private:
    std::string serverIP_;
    engine::Ref<EnergyBarManager> energyBarManager_;
    engine::BackgroundThread receiveThread_;
    double lastRobotDataTime_ = 0.0;  // frame time; 0 = none since start or the last time-out
    std::string currentControlMode_ = "follow";
    bool shutDown_ = false;
    // The lines of each drained item, per second: a 50 Hz robot gives 50 items.
    engine::LogRateLimiter itemLines_{"[BodyTrackingUDPClient] robot data", 150};
    std::chrono::steady_clock::time_point lastDropReport_{};
};

}  // namespace teleop
