#pragma once

#include <string>

namespace teleop {

// Declared beside the signaling records; the answer leaves in its own form (type, then sdp).
struct SdpAnswer {
    std::string sdp;
    std::string type;
};

}  // namespace teleop
