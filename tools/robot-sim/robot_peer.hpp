#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "engine/net/udp_socket.hpp"
#include "engine/thread/background_thread.hpp"
#include "robot-sim/robot_sim.hpp"

namespace teleop::robot_sim {

struct RobotPeerOptions {
    // The data link: the robot's own address and port 12345.
    std::string address = "127.0.0.1";
    std::uint16_t port = RobotSim::kPort;
    std::string name = "robot-sim";
    // Discovery broadcasts go here once per interval; an empty address sends none.
    std::string discoveryAddress = "127.0.0.1";
    std::uint16_t discoveryPort = 8443;
    double discoveryIntervalSeconds = 1.0;
    // Robot state (currents and control mode) while the operator is heard.
    double stateRateHz = 50.0;
    double modeSwitchDelaySeconds = 0.5;
    double diagnosisSeconds = 3.0;
    std::string initialControlMode = "follow";
    // Fault switches, also settable while running.
    double dropShare = 0.0;       // share of replies left unsent
    bool silent = false;          // no replies at all (discovery goes on)
    double malformedShare = 0.0;  // share of replies replaced by bytes that do not parse
    std::uint32_t seed = 1;
};

// Datagrams of one kind: totals and the count of the last whole second.
struct KindCount {
    std::uint64_t total = 0;
    std::uint64_t lastSecond = 0;
};

struct PeerStatistics {
    KindCount fullBody, upperBody, controller, controlModeCommands, diagnosisCommands,
        itemMassForceRequests, malformed, withoutHeader;
    // Header ids of the operator's link: forward jumps, the ids they skipped, and ids
    // at or below the previous one. A new sender (a new link) starts afresh.
    std::uint64_t idGaps = 0;
    std::uint64_t missingIds = 0;
    std::uint64_t idsOutOfOrder = 0;
    std::uint64_t poseCount = 0;  // full-body samples
    std::size_t lastPoseEntries = 0;
    std::optional<bool> leftFootOnGround, rightFootOnGround;  // the last sample's flags
    std::uint64_t repliesSent = 0, repliesDropped = 0, malformedSent = 0;
    std::uint64_t stateMessagesSent = 0, broadcastsSent = 0;

    std::string controlMode;
    std::string pendingControlMode;
    std::uint64_t controlModeSwitches = 0;
    bool diagnosisRunning = false;
    double diagnosisProgress = 0.0;
    std::uint64_t diagnosesCompleted = 0;
    std::uint64_t diagnosesStopped = 0;
    std::vector<ItemMassForce> itemRecords;
    std::optional<ItemMassForce> activeItem;  // the load applied to the hands
    std::uint64_t itemGets = 0, itemSets = 0, itemRejected = 0;
};

// A credible robot on loopback for the demo and the end-to-end tests: announces itself
// on the discovery port, answers the data link (currents of 14 arm and 12 hand joints
// with its control mode, while the operator was heard within kLinkQuietSeconds; a
// commanded mode, "follow" or "incremental" in any case, is taken after a delay; a
// delay diagnosis that reports its progress and then one result; an item mass and
// force store), counts what it receives and has switches for faults. All members
// thread-safe.
class RobotPeer {
  public:
    static constexpr double kLinkQuietSeconds = 3.0;  // state stops after this silence

    explicit RobotPeer(RobotPeerOptions options);
    ~RobotPeer();
    RobotPeer(const RobotPeer&) = delete;
    RobotPeer& operator=(const RobotPeer&) = delete;

    const RobotPeerOptions& options() const { return options_; }
    const engine::IpEndPoint& endPoint() const { return link_->endPoint(); }
    // The discovery broadcast text.
    std::string DiscoveryText() const;
    PeerStatistics Statistics() const;

    void SetDropShare(double share);
    void SetSilent(bool silent);
    void SetMalformedShare(double share);

    // The measured values a finished diagnosis reports.
    static Result DiagnosisValues(std::uint64_t run);
    // The currents at a time (seconds): slow swings around a holding load.
    static RobotData CurrentsAt(double seconds);

  private:
    struct Kinds;
    void OnDatagram(const ReceivedDatagram& datagram);
    void HandleCommand(const VRData& message);
    void HandleItemMassForce(const ItemMassForceRequest& request);
    void Tick();
    void Run();
    // Under mutex_.
    void SendReplyLocked(const RobotData& data);
    double Now() const;

    RobotPeerOptions options_;
    const std::chrono::steady_clock::time_point start_;
    std::unique_ptr<RobotSim> link_;
    engine::UdpSocket discoverySocket_;
    mutable std::mutex mutex_;
    std::mt19937 random_;
    PeerStatistics stats_;
    std::unique_ptr<Kinds> window_;  // counts of the second in progress
    std::optional<engine::IpEndPoint> operator_;
    std::int64_t lastId_ = 0;
    double lastHeard_ = -1.0;
    double modeDue_ = 0.0;
    double diagnosisStart_ = 0.0;
    int finalReportsLeft_ = 0;
    RobotData finalReport_;
    double nextState_ = 0.0, nextDiagnosisReport_ = 0.0, nextBroadcast_ = 0.0, nextSecond_ = 1.0;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    engine::BackgroundThread worker_;
};

}  // namespace teleop::robot_sim
