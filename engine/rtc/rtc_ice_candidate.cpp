/*
 * Reads the attributes of an ICE candidate line into typed fields and gives names to the ICE
 * enums. The constructor keeps the line as it came and splits a copy of it into words. The fixed
 * words come first, then pairs of name and value. A line that is no candidate leaves the
 * attributes at their defaults, and the well-formed flag is set last, from what was read.
 */
#include "engine/rtc/rtc_ice_candidate.hpp"

#include <charconv>
#include <sstream>
#include <vector>

namespace engine::rtc {

namespace {

template <class T>
std::optional<T> Number(const std::string& text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "80x" stops before the x and gives nothing, as do an
    // empty text, a minus sign on an unsigned type, and 70000 for a 16-bit port.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const char* ToString(RtcIceComponent value) {
    return value == RtcIceComponent::Rtp ? "Rtp" : "Rtcp";
}
const char* ToString(RtcIceProtocol value) {
    return value == RtcIceProtocol::Udp ? "Udp" : "Tcp";
}
const char* ToString(RtcIceCandidateType value) {
    switch (value) {
        case RtcIceCandidateType::Host:
            return "Host";
        case RtcIceCandidateType::Srflx:
            return "Srflx";
        case RtcIceCandidateType::Prflx:
            return "Prflx";
        case RtcIceCandidateType::Relay:
            return "Relay";
    }
    // Reached only by a value that is none of the enumerators.
    return "Host";
}
const char* ToString(RtcIceTcpCandidateType value) {
    switch (value) {
        case RtcIceTcpCandidateType::Active:
            return "Active";
        case RtcIceTcpCandidateType::Passive:
            return "Passive";
        case RtcIceTcpCandidateType::So:
            return "So";
    }
    return "Active";
}

RtcIceCandidate::RtcIceCandidate(std::string line, std::string sdpMid,
                                 std::optional<int> sdpMLineIndex)
    : Candidate(std::move(line)), SdpMid(std::move(sdpMid)), SdpMLineIndex(sdpMLineIndex) {
    std::string text = Candidate;
    if (text.rfind("a=", 0) == 0) text.erase(0, 2);
    // Leaves wellFormed_ false; an empty line ends here too.
    if (text.rfind("candidate:", 0) != 0) return;
    text.erase(0, 10);
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // foundation component protocol priority address port "typ" type [extensions...]
    if (w.size() < 8 || w[6] != "typ") return;
    Foundation = w[0];
    // Another component number, such as 3, leaves Component absent and so the candidate not well
    // formed.
    if (w[1] == "1") Component = RtcIceComponent::Rtp;
    if (w[1] == "2") Component = RtcIceComponent::Rtcp;
    const std::string protocol = Lower(w[2]);
    if (protocol == "udp") Protocol = RtcIceProtocol::Udp;
    if (protocol == "tcp") Protocol = RtcIceProtocol::Tcp;
    // An unreadable priority becomes 0 and does not count against the form of the line.
    Priority = Number<std::uint32_t>(w[3]).value_or(0);
    Address = w[4];
    Port = Number<std::uint16_t>(w[5]);
    const std::string type = Lower(w[7]);
    if (type == "host") Type = RtcIceCandidateType::Host;
    if (type == "srflx") Type = RtcIceCandidateType::Srflx;
    if (type == "prflx") Type = RtcIceCandidateType::Prflx;
    if (type == "relay") Type = RtcIceCandidateType::Relay;
    // Unknown names are skipped with their value. With 11 words the pair at 8 and 9 is read, and
    // word 10, which has no value, is ignored.
    for (std::size_t i = 8; i + 1 < w.size(); i += 2) {
        const std::string key = Lower(w[i]);
        const std::string& value = w[i + 1];
        if (key == "raddr") RelatedAddress = value;
        if (key == "rport") RelatedPort = Number<std::uint16_t>(value);
        if (key == "ufrag") UserNameFragment = value;
        if (key == "tcptype") {
            const std::string t = Lower(value);
            if (t == "active") TcpType = RtcIceTcpCandidateType::Active;
            if (t == "passive") TcpType = RtcIceTcpCandidateType::Passive;
            if (t == "so") TcpType = RtcIceTcpCandidateType::So;
        }
    }
    wellFormed_ = Component && Protocol && Port && Type;
}

}  // namespace engine::rtc
