#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace teleop::scenes {

// What a host may change in the scenes it registers; the defaults are the app's.
struct SceneSettings {
    // Where the connection panel listens for discovery broadcasts (empty: any address).
    std::string discoveryBindAddress;
    std::uint16_t discoveryPort = 8443;
    // Addresses the camera view's ICE agent gathers on besides the interfaces (tests). A
    // robot on this machine needs none: a loopback signaling address adds 127.0.0.1.
    std::vector<std::string> extraIceAddresses;
    // The camera view and its announcement listener (ports 10030 to 10040).
    bool withCamera = true;
};

}  // namespace teleop::scenes
