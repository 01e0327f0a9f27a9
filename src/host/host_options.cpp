/*
 * Turns the command line into a set of options, or into a message for the terminal when help is
 * asked for or an argument is refused. One pass runs from left to right and stops at the first
 * help request or error, so what comes after that is not looked at. Numeric values go through a
 * range-checked conversion, and errors share one wording that points to the help. The collected
 * options reach the result only after the whole line has been accepted.
 */
#include "host/host_options.hpp"

#include <cmath>
#include <cstdlib>

#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "host/operator_console.hpp"

namespace teleop::host {
namespace {

// The whole text must be one finite number within low and high, both included: with 1 to 1000,
// "72" gives 72, while "72x", "nan" and "0.5" give nothing. Empty text needs its own test, because
// strtod then stops at the terminating zero just as it does after a complete number.
std::optional<double> Number(const std::string& text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The defaults quoted here are plain text, so a changed default has to be changed here too. The
// console adds the help for its own commands.
std::string HostHelpText() {
    return std::string(
               "usage: teleop-operator [options]\n"
               "The operator side of the robot link with a simulated headset: the full-body\n"
               "scene \"BodyTracking\" runs at the headset's frame rate, the panels are worked\n"
               "from this terminal (the stand-in for pointing at them with a controller).\n"
               "\n"
               "  --demo             start a robot peer on a loopback address and let a scripted\n"
               "                     operator drive the whole road: find the robot, connect, "
               "ping,\n"
               "                     teleoperate, switch the control mode, run a delay diagnosis,\n"
               "                     read and write item records, video, stop, disconnect; saves\n"
               "                     the last video frame as a PNG beside the log; prints a\n"
               "                     report and exits 0 only when every step happened\n"
               "  --short            the demo with short holds (as in CI)\n"
               "  --robot-address A  the demo robot's IPv4 loopback address (default 127.0.0.2)\n"
               "  --no-camera        no camera view (and, in the demo, no robot camera)\n"
               "  --rate HZ          frame rate (default 72)\n"
               "  --seconds S        quit after S seconds (default: run until quit or Ctrl-C)\n"
               "  --log-file PATH    write the log there, capped and rotated (default:\n"
               "                     $XDG_STATE_HOME/teleop-operator/, else\n"
               "                     ~/.local/state/teleop-operator/; the path is printed at "
               "start)\n"
               "  --log-stderr       mirror every log line to stderr\n"
               "\n") +
           OperatorConsole::HelpText();
}

ParsedOptions ParseHostOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Null at the last argument, so an option that needs a value is refused there instead of
        // reading past the end.
        const std::string* next = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
        auto fail = [&](const std::string& why) {
            parsed.message = "teleop-operator: " + why + " (see --help)";
            return parsed;
        };
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            parsed.message = HostHelpText();
            return parsed;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--short") {
            options.shortDemo = true;
        } else if (arg == "--no-camera") {
            options.camera = false;
        } else if (arg == "--log-stderr") {
            options.logToStderr = true;
        } else if (arg == "--rate" || arg == "--seconds") {
            // The rate must lie in 1 to 1000 and the seconds in 0 to 1e7, so "--seconds 0" is
            // accepted and "--rate 0" is not.
            const auto value =
                next ? Number(*next, arg == "--rate" ? 1.0 : 0.0, arg == "--rate" ? 1000.0 : 1e7)
                     : std::nullopt;
            if (!value) return fail("bad value for " + arg);
            (arg == "--rate" ? options.frameRate : options.seconds) = *value;
            // Steps over the value, which the next round would otherwise refuse as an unknown
            // option.
            ++i;
        } else if (arg == "--robot-address") {
            // Loopback only: the demo's robot lives on this machine.
            const auto address = next ? engine::ParseIPv4(*next) : std::nullopt;
            if (!address || (ntohl(address->s_addr) >> 24) != 127) {
                return fail("--robot-address needs an IPv4 loopback address (127.x.y.z)");
            }
            options.robotAddress = *next;
            ++i;
        } else if (arg == "--log-file") {
            if (next == nullptr || next->empty()) return fail("--log-file needs a path");
            options.logFile = *next;
            ++i;
        } else {
            // Typed text on the terminal: escaped and cut, as the console echoes it.
            return fail("unknown option " + engine::CutText(arg, 60));
        }
    }
    // "--short" alone is enough to start the demo.
    if (options.shortDemo) options.demo = true;
    parsed.options = options;
    return parsed;
}

}  // namespace teleop::host
