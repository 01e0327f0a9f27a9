#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "engine/net/udp_socket.hpp"
#include "engine/thread/background_thread.hpp"

namespace teleop::robot_sim {

// One datagram as the robot got it; `message` is null when the bytes did not
// parse as a VRData.
struct ReceivedDatagram {
    std::vector<std::uint8_t> bytes;
    engine::IpEndPoint from;
    std::shared_ptr<const VRData> message;
    std::chrono::steady_clock::time_point receivedAt;
};

// The robot's side of the data link on a loopback address of its own
// (127.0.0.N, so tests running at once do not collide on port 12345): records
// and decodes every datagram, and sends replies back. All members thread-safe.
class RobotSim {
  public:
    static constexpr std::uint16_t kPort = 12345;
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    explicit RobotSim(std::string address, std::uint16_t port = kPort);
    ~RobotSim();
    RobotSim(const RobotSim&) = delete;
    RobotSim& operator=(const RobotSim&) = delete;

    const engine::IpEndPoint& endPoint() const { return endPoint_; }
    const std::string& address() const { return endPoint_.address; }

    std::vector<ReceivedDatagram> Received() const;
    std::size_t Count() const;
    // The decoded messages, in arrival order (datagrams that did not parse left out).
    std::vector<std::shared_ptr<const VRData>> Messages() const;
    std::optional<engine::IpEndPoint> LastSender() const;
    void Clear();
    // Hands over what was recorded so far and starts afresh (long runs).
    std::vector<ReceivedDatagram> TakeReceived();

    // Bounded waits; false when the limit passed first.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds limit = kDefaultWait) const;
    bool WaitUntil(const std::function<bool(const std::vector<ReceivedDatagram>&)>& done,
                   std::chrono::milliseconds limit = kDefaultWait) const;
    // Called on the receive thread for each datagram, after it is recorded.
    void SetOnReceived(std::function<void(const ReceivedDatagram&)> callback);
    // Off: datagrams only reach the callback and the last sender (long runs keep no
    // history). On by default.
    void SetRecording(bool record);

    // Replies from the robot's own address.
    void Send(const VRData& message, const engine::IpEndPoint& to);
    void SendRaw(std::span<const std::uint8_t> bytes, const engine::IpEndPoint& to);
    // To whoever sent last (the link's ephemeral port); throws when nobody has.
    void Reply(const VRData& message);
    void ReplyRaw(std::span<const std::uint8_t> bytes);
    // Ids for the robot's own headers, from 1.
    std::int64_t NextId();

  private:
    void ReceiveLoop();

    engine::IpEndPoint endPoint_;
    std::shared_ptr<engine::UdpSocket> socket_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedDatagram> received_;
    std::optional<engine::IpEndPoint> lastSender_;
    std::function<void(const ReceivedDatagram&)> onReceived_;
    bool recording_ = true;
    std::int64_t nextId_ = 1;
    engine::BackgroundThread thread_;
};

}  // namespace teleop::robot_sim
