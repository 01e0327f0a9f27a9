/*
 * Sends protobuf messages or raw bytes from one UDP socket; it binds to port 0, so the endpoint is
 * read back afterwards to learn which port the system chose.
 */
#include "robot-sim/foreign_peer.hpp"

namespace teleop::robot_sim {

ForeignPeer::ForeignPeer(const std::string& address) {
    socket_.Bind(address, 0);
    endPoint_ = socket_.LocalEndPoint();
}

void ForeignPeer::Send(const VRData& message, const engine::IpEndPoint& to) {
    const std::string bytes = message.SerializeAsString();
    SendRaw(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), to);
}

void ForeignPeer::SendRaw(std::span<const std::uint8_t> bytes, const engine::IpEndPoint& to) {
    socket_.SendTo(bytes, to);
}

}  // namespace teleop::robot_sim
