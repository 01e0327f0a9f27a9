#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/routine/routine.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "link/robot_info.hpp"

namespace teleop {

class BodyTrackerSampler;
class BodyTrackingUDPClient;
class EnergyBarManager;
class PingColorMonitor;

// The operator's connection panel: lists the robots heard on the discovery
// port, connects to one (which only starts the ping indicator), starts and stops
// teleoperation, and owns the robot data link from the first start of
// teleoperation until the disconnect.
class UIRobotServer : public engine::Behaviour {
  public:
    static constexpr std::uint16_t BROADCAST_PORT = 8443;
    static constexpr const char* kNoneOption = "None";
    static constexpr const char* kConnectText = "连接";
    static constexpr const char* kDisconnectText = "断开连接";
    static constexpr const char* kTeleportText = "遥操作";
    static constexpr const char* kStopTeleportText = "结束遥操作";
    // Broadcasts taken in one discovery pass, and robots listed at most.
    static constexpr std::size_t kMaxBroadcastsPerPass = 64;
    static constexpr std::size_t kMaxRobots = 64;
    // Discovery lines per sender and second.
    static constexpr int kDiscoveryLinesPerSecond = 20;

    UIRobotServer();
    ~UIRobotServer() override;

    // Scene-set.
    engine::Ref<engine::Dropdown> robotListDropdown;
    engine::Ref<engine::Button> connectButton;
    engine::Ref<engine::Button> teleportButton;
    engine::Ref<engine::Label> connectButtonText;
    engine::Ref<engine::Label> teleportButtonText;
    engine::Ref<PingColorMonitor> pingColorMonitor;
    engine::Ref<EnergyBarManager> energyBarManager;
    engine::Ref<BodyTrackerSampler> bodyTrackerSampler;
    // Where discovery listens; tests move it to a loopback address of their own.
    std::uint16_t broadcastPort = BROADCAST_PORT;
    std::string broadcastBindAddress;  // empty: any local address

    // Raised on the main thread with the new link once it is set up, and with
    // none (nullptr) once it is destroyed.
    engine::Event<BodyTrackingUDPClient*> OnUDPClientChanged;

    BodyTrackingUDPClient* GetUDPClient() const;
    bool IsTeleporting() const { return isTeleporting_->load(); }
    // For threads that read the flag without the panel (the 100 Hz sender): it
    // expires with the panel.
    std::weak_ptr<const std::atomic<bool>> TeleportingFlag() const { return isTeleporting_; }
    bool IsConnected() const { return isConnected; }
    std::optional<RobotInfo> GetCurrentRobotInfo() const { return currentRobotInfo; }
    // Robot keys in the order they were first heard.
    const std::vector<std::string>& RobotKeys() const { return robotKeys_; }
    bool IsListening() const { return isListening && broadcastListener_ != nullptr; }

    // Bound to the panel's controls.
    void OnRobotSelected(int index);
    void OnConnectClick();
    void OnTeleportClick();

    void ProcessReceivedData(const std::string& json);

    void Start() override;
    void OnDestroy() override;

    std::optional<RobotInfo> currentRobotInfo;

  private:
    void InitializeUI();
    void StartBroadcastListener();
    engine::Routine ListenForBroadcasts();
    // `log`: whether this broadcast's sender may still write an error line now.
    void ProcessBroadcast(const std::string& json, bool log);
    void UpdateRobotList();
    void ConnectToRobot(const RobotInfo& robotInfo);
    void DisconnectFromRobot();
    void StartTeleporting();
    void StopTeleporting();
    void StartHighFrequencySampling();
    void StopHighFrequencySampling();
    void DestroyLink();
    std::string SelectedText() const;

    std::unique_ptr<engine::UdpSocket> broadcastListener_;
    engine::Ref<BodyTrackingUDPClient> bodyTrackingClient;
    std::vector<std::string> robotKeys_;
    std::unordered_map<std::string, RobotInfo> robotInfoDict;
    bool isListening = true;
    // Shared with the sender thread's predicate.
    std::shared_ptr<std::atomic<bool>> isTeleporting_;
    bool isConnected = false;
    engine::LogRateLimiter discoveryLines_{"[UIRobotServer] discovery", kDiscoveryLinesPerSecond};
    engine::LogRateLimiter listFullLines_{"[UIRobotServer] robot list full", 1};
};

}  // namespace teleop
