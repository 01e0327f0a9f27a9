#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "body_tracking_extended.pb.h"
#include "engine/net/udp_socket.hpp"

namespace teleop::robot_sim {

// A stranger on another loopback address (127.0.0.M): sends whatever it is told
// to the link, which must ignore it.
class ForeignPeer {
  public:
    explicit ForeignPeer(const std::string& address);

    const engine::IpEndPoint& endPoint() const { return endPoint_; }
    void Send(const VRData& message, const engine::IpEndPoint& to);
    void SendRaw(std::span<const std::uint8_t> bytes, const engine::IpEndPoint& to);

  private:
    engine::UdpSocket socket_;
    engine::IpEndPoint endPoint_;
};

}  // namespace teleop::robot_sim
