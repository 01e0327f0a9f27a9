#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "engine/core/event.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/xr/controller_input.hpp"
#include "hand_wrench_srv.pb.h"
#include "link/tracker_joint_record.hpp"

namespace teleop {

// What the robot link shares between the main thread, the 100 Hz sender and
// its receive thread. BodyTrackingUDPClient owns one; the receive thread and
// any sender co-own it, so a call still running when the component goes away
// finds its socket, flags, queues and events intact (and a closed socket).
class RobotLinkCore {
  public:
    static constexpr std::uint16_t SERVER_PORT = 12345;
    static constexpr float BUTTON_THRESHOLD = 0.5f;
    static constexpr std::size_t kReceiveBufferSize = 65536;
    // Replies kept for the next frame: a robot at 50 Hz leaves one or two per frame;
    // beyond this the oldest go, so a flood cannot stretch a frame.
    static constexpr std::size_t kMaxQueuedRobotData = 64;
    static constexpr std::size_t kMaxQueuedDiagnosisResults = 64;
    // Lines the received datagrams cause, per second: "Processing packet" and
    // "Received data" of a 50 Hz robot are 100; errors are never expected.
    static constexpr int kReceiveLinesPerSecond = 300;
    static constexpr int kErrorLinesPerSecond = 20;

    // The socket and where it sends, taken together by each send.
    struct Connection {
        std::shared_ptr<engine::UdpSocket> socket;
        std::optional<engine::IpEndPoint> endPoint;
    };

    // `lineClock`: the clock of the link's line limiters (steady time when not given).
    explicit RobotLinkCore(engine::LogRateLimiter::Clock lineClock = {});
    RobotLinkCore(const RobotLinkCore&) = delete;
    RobotLinkCore& operator=(const RobotLinkCore&) = delete;

    // Where the link sends for a robot address, or none when it cannot send there (the
    // socket is IPv4 and names are never looked up: dotted-decimal IPv4 only).
    static std::optional<engine::IpEndPoint> RobotEndPoint(std::string_view ip);

    // Set-up steps 2 and 3: an ephemeral socket, then the robot's end point.
    // Throws on failure; a socket made before the failure stays (sends then
    // fail for want of an end point).
    void Open(std::string_view ip);
    // Destroy step: later sends return at once; a blocked receive wakes.
    void Close();
    Connection Snapshot() const;
    int localPort() const { return localPort_.load(std::memory_order_relaxed); }

    // Controller device handles; refreshed by whichever thread finds them stale.
    void FetchControllers();
    // Reads the registry's controllers, or (a thread that may outlive the registry's
    // entry) the ones given.
    void UpdateControllerStates(ControllerStates& states);
    void UpdateControllerStates(ControllerStates& states, const engine::xr::ControllerInput& input);

    std::int64_t GetNextSendId();
    void CreateHeader(Header& header);

    void SendBodyPoseDataOnly(std::span<const TrackerJointRecord> records);
    void SendControllerDataOnly();
    void SendControllerDataOnly(const engine::xr::ControllerInput& input);
    void SendBodyPoseData(std::span<const TrackerJointRecord> records);
    void SendUpperBodyData(std::span<const std::uint8_t> bytes);
    void SendUpperBodyDataWithController(std::span<const TrackerJointRecord> records);
    void SendWeightData(float weight, float forceX, float forceY, float forceZ,
                        const std::string& caseName, const std::string& description);
    void SendWeightRequest();
    void SendControlModeCommand(const std::string& controlMode);
    void SendDelayedDiagnosisCommand(bool run);

    // Receive thread: runs while isReceiving is set and the socket is open.
    void ReceiveData();
    void ProcessOrderedPacket(const std::shared_ptr<const VRData>& message);
    void ProcessReceivedPacket(const std::shared_ptr<const VRData>& message);
    void ProcessItemMassForceResponse(std::shared_ptr<const ItemMassForceResponse> response);

    bool HasRecentItemMassForceResponse(float withinSeconds) const;

    std::size_t QueuedRobotDataCount() const;
    std::size_t QueuedDiagnosisResultCount() const;
    // Items dropped from the full queues since the link started, and (main thread, for the
    // rate-limited report) since the last time TakeUnreported... was asked.
    std::uint64_t DroppedRobotDataCount() const { return droppedRobotData_.load(); }
    std::uint64_t DroppedDiagnosisResultCount() const { return droppedDiagnosisResults_.load(); }
    std::uint64_t TakeUnreportedRobotDataDrops() {
        return TakeUnreported(droppedRobotData_, reportedRobotData_);
    }
    std::uint64_t TakeUnreportedDiagnosisDrops() {
        return TakeUnreported(droppedDiagnosisResults_, reportedDiagnosisResults_);
    }

    std::atomic<bool> isReceiving{false};
    // engine::MonotonicSeconds of the last response; 0 = none yet.
    std::atomic<double> lastItemMassForceResponseTime{0.0};

    // Received messages are shared read-only: a queued RobotData points into
    // its parsed VRData, which lives as long as any part of it is held.
    mutable std::mutex robotDataQueueLock;
    std::deque<std::shared_ptr<const RobotData>> robotDataQueue;
    mutable std::mutex diagnosisResultQueueLock;
    std::deque<std::shared_ptr<const DelayedDiagnosisResult>> diagnosisResultQueue;

    engine::Event<const std::string&> OnControlModeChanged;
    engine::Event<const DelayedDiagnosisResult&> OnDelayedDiagnosisResultReceived;
    engine::Event<std::shared_ptr<const ItemMassForceResponse>> OnItemMassForceResponseReceived;

  private:
    // Serialises and sends one datagram; returns its size. Throws on failure.
    std::size_t SendMessage(const Connection& connection, const VRData& message);
    static std::size_t SendBytes(const Connection& connection, std::span<const std::uint8_t> bytes);
    void ReadController(const engine::xr::ControllerInput& input, engine::xr::ControllerHand hand,
                        std::atomic<engine::xr::ControllerDevice>& handle, ControllerState& state);
    static std::uint64_t TakeUnreported(const std::atomic<std::uint64_t>& dropped,
                                        std::uint64_t& reported) {
        const std::uint64_t total = dropped.load();
        return total - std::exchange(reported, total);
    }

    mutable std::mutex connectionLock_;  // guards the two pointers only, never held over I/O
    Connection connection_;
    std::atomic<int> localPort_{0};

    std::atomic<engine::xr::ControllerDevice> leftController_{};
    std::atomic<engine::xr::ControllerDevice> rightController_{};

    std::mutex sendIdLock_;
    std::int64_t nextSendId_ = 1;

    std::atomic<std::uint64_t> droppedRobotData_{0};
    std::atomic<std::uint64_t> droppedDiagnosisResults_{0};
    // The dropped counts as last reported; main thread only.
    std::uint64_t reportedRobotData_ = 0;
    std::uint64_t reportedDiagnosisResults_ = 0;
    // Only the robot's address gets past the filter, so one key: the robot.
    engine::LogRateLimiter receiveLines_;
    engine::LogRateLimiter errorLines_;
    // Failed sends: a send that fails at 100 Hz fails the same way every tick.
    engine::LogRateLimiter sendErrorLines_;
};

}  // namespace teleop
