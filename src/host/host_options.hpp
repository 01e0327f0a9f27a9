#pragma once

#include <optional>
#include <string>
#include <vector>

namespace teleop::host {

struct HostOptions {
    double frameRate = 72.0;  // the headset's rate
    double seconds = 0.0;     // 0: until quit
    bool demo = false;
    bool shortDemo = false;
    bool camera = true;
    std::string robotAddress = "127.0.0.2";  // the demo's robot peer
    std::string logFile;                     // empty: the default file in the state folder
    bool logToStderr = false;
};

struct ParsedOptions {
    std::optional<HostOptions> options;  // none: print `message` and exit
    bool help = false;
    std::string message;
};

// Every value is checked; a bad one gives no options and a message.
ParsedOptions ParseHostOptions(const std::vector<std::string>& arguments);
std::string HostHelpText();

}  // namespace teleop::host
