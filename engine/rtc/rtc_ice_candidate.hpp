#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine::rtc {

enum class RtcIceComponent { Rtp, Rtcp };
enum class RtcIceProtocol { Udp, Tcp };
enum class RtcIceCandidateType { Host, Srflx, Prflx, Relay };
enum class RtcIceTcpCandidateType { Active, Passive, So };

const char* ToString(RtcIceComponent value);
const char* ToString(RtcIceProtocol value);
const char* ToString(RtcIceCandidateType value);
const char* ToString(RtcIceTcpCandidateType value);

// One ICE candidate: its line and media identity, and the attributes read from the line.
class RtcIceCandidate {
  public:
    RtcIceCandidate() = default;
    // Parses the attributes of `line` ("candidate:..." with or without "a="); attributes
    // that cannot be read stay absent.
    RtcIceCandidate(std::string line, std::string sdpMid, std::optional<int> sdpMLineIndex);

    std::string Candidate;
    std::string SdpMid;
    std::optional<int> SdpMLineIndex;
    std::string Foundation;
    std::optional<RtcIceComponent> Component;
    std::uint32_t Priority = 0;
    std::string Address;
    std::optional<RtcIceProtocol> Protocol;
    std::optional<std::uint16_t> Port;
    std::optional<RtcIceCandidateType> Type;
    std::optional<RtcIceTcpCandidateType> TcpType;
    std::string RelatedAddress;
    std::optional<std::uint16_t> RelatedPort;
    std::string UserNameFragment;

    // The line has the form of a candidate (foundation through type).
    bool IsWellFormed() const { return wellFormed_; }

  private:
    bool wellFormed_ = false;
};

}  // namespace engine::rtc
