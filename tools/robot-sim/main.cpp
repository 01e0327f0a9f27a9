// robot-sim: a robot on this machine for the operator app (see --help).
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/net/udp_socket.hpp"
#include "robot-sim/camera_robot.hpp"
#include "robot-sim/robot_peer.hpp"

namespace {

// Set by the signal handler and polled by the main loop. The handler does nothing more, because
// very little is allowed inside one.
std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested.store(true);
}

struct Options {
    teleop::robot_sim::RobotPeerOptions peer;
    bool camera = false;
    std::string announceTo = "127.0.0.1";
    // Zero means no time limit.
    double seconds = 0.0;
};

void PrintHelp() {
    std::puts(
        "usage: robot-sim [options]\n"
        "A robot for the operator app on this machine: announces itself, answers the data\n"
        "link on port 12345 and prints once a second what it received.\n"
        "  --address A            the robot's IPv4 address (default 127.0.0.1)\n"
        "  --name N               robot name in the discovery broadcast (default robot-sim)\n"
        "  --discovery-to A       where discovery broadcasts go, port 8443 (default 127.0.0.1)\n"
        "  --no-discovery         send no discovery broadcasts\n"
        "  --state-rate HZ        currents and control mode per second (default 50)\n"
        "  --mode-delay S         seconds until a commanded control mode is reported (0.5)\n"
        "  --diagnosis-seconds S  length of a delay diagnosis (default 3)\n"
        "  --drop SHARE           share 0..1 of replies left unsent\n"
        "  --silent               answer nothing\n"
        "  --malformed SHARE      share 0..1 of replies sent as bytes that do not parse\n"
        "  --camera               serve the camera: announcements to port 10030, signaling,\n"
        "                         a test pattern over WebRTC\n"
        "  --announce-to A        where camera announcements go (default 127.0.0.1)\n"
        "  --seconds S            stop after S seconds (default: run until Ctrl-C)");
}

std::optional<double> Number(std::string_view text, double low, double high) {
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be a number, so "1.5x" fails at the x. Empty text needs its own test
    // because strtod then stops at the terminator, as it does after a good number. The finite test
    // also catches NaN, which would pass both range comparisons. The bounds themselves are
    // accepted.
    if (copy.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

bool IsAddress(std::string_view text) {
    return engine::ParseIPv4(text).has_value();
}

// False with a message on stderr for anything it does not accept.
bool Parse(int argc, char** argv, Options& options) {
    // Values are stored as they are read, so a repeated option overrides the earlier one, and a
    // failure leaves the options partly filled.
    auto& peer = options.peer;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // The index moves on only when the value is accepted, so after a failure argv[i] is still
        // the option's name. For "--drop 1.5" the error names --drop, and an option that ends the
        // command line fails the same way because next is null.
        auto take = [&](double low, double high, double& out) {
            const auto value = next ? Number(next, low, high) : std::nullopt;
            if (!value) return false;
            out = *value;
            ++i;
            return true;
        };
        auto address = [&](std::string& out) {
            if (next == nullptr || !IsAddress(next)) return false;
            out = next;
            ++i;
            return true;
        };
        bool ok = true;
        // Help ends the program at once, whatever options follow it.
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (arg == "--address") {
            ok = address(peer.address);
        } else if (arg == "--name") {
            // The limit is 64 bytes, not characters, so a name with multi-byte UTF-8 letters must
            // be shorter.
            ok = next != nullptr && std::string_view(next).size() <= 64;
            if (ok) peer.name = argv[++i];
        } else if (arg == "--discovery-to") {
            ok = address(peer.discoveryAddress);
        } else if (arg == "--no-discovery") {
            // An empty address stands for no broadcasts; a later --discovery-to fills it again.
            peer.discoveryAddress.clear();
        } else if (arg == "--state-rate") {
            ok = take(1.0, 1000.0, peer.stateRateHz);
        } else if (arg == "--mode-delay") {
            ok = take(0.0, 60.0, peer.modeSwitchDelaySeconds);
        } else if (arg == "--diagnosis-seconds") {
            ok = take(0.1, 600.0, peer.diagnosisSeconds);
        } else if (arg == "--drop") {
            ok = take(0.0, 1.0, peer.dropShare);
        } else if (arg == "--silent") {
            peer.silent = true;
        } else if (arg == "--malformed") {
            ok = take(0.0, 1.0, peer.malformedShare);
        } else if (arg == "--camera") {
            options.camera = true;
        } else if (arg == "--announce-to") {
            ok = address(options.announceTo);
        } else if (arg == "--seconds") {
            ok = take(0.0, 1e7, options.seconds);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "robot-sim: bad or incomplete option %s (see --help)\n", argv[i]);
            return false;
        }
    }
    return true;
}

std::string FootText(const std::optional<bool>& flag) {
    // A dash means there is no value for this foot, which is different from a foot reported as up.
    return flag ? (*flag ? "down" : "up") : "-";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    Options options;
    // Exit code 2 means bad options; a failure to start the robot or the camera gives 1.
    if (!Parse(argc, argv, options)) return 2;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    // Declared outside the try block so that both live through the main loop; camera stays null
    // without --camera.
    std::unique_ptr<teleop::robot_sim::RobotPeer> peer;
    std::unique_ptr<robot_sim::CameraRobot> camera;
    try {
        peer = std::make_unique<teleop::robot_sim::RobotPeer>(options.peer);
        if (options.camera) {
            robot_sim::CameraRobot::Options cameraOptions;
            // The camera shares the robot's address; everything else keeps the CameraRobot
            // defaults.
            cameraOptions.address = options.peer.address;
            camera = std::make_unique<robot_sim::CameraRobot>(cameraOptions);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "robot-sim: %s\n", e.what());
        return 1;
    }
    fmt::print("robot-sim \"{}\" on {}{}\n", options.peer.name, peer->endPoint().ToString(),
               camera ? fmt::format(", signaling on port {}", camera->signalingPort()) : "");

    const auto start = std::chrono::steady_clock::now();
    auto next = start + 1s;
    while (!stopRequested.load()) {
        std::this_thread::sleep_until(next);
        // Advances from the previous deadline rather than from the current time, so the time spent
        // working does not add up to drift. After a long stall the sleeps return at once until the
        // schedule is caught up.
        next += 1s;
        if (camera) {
            try {
                camera->Announce(options.announceTo, 10030);
            } catch (const std::exception& e) {
                // A failed announcement does not end the run; the next one is tried a second
                // later.
                std::fprintf(stderr, "robot-sim: announcement failed: %s\n", e.what());
            }
        }
        const auto s = peer->Statistics();
        fmt::print(
            "rx/s body {} upper {} ctrl {} cmd {} diag {} item {} bad {} | poses {} gaps {} "
            "(missing {}) feet L {} R {} | mode {}{} | diag {} {:.0f}% | sent {} dropped {}\n",
            s.fullBody.lastSecond, s.upperBody.lastSecond, s.controller.lastSecond,
            s.controlModeCommands.lastSecond, s.diagnosisCommands.lastSecond,
            s.itemMassForceRequests.lastSecond, s.malformed.lastSecond, s.poseCount, s.idGaps,
            s.missingIds, FootText(s.leftFootOnGround), FootText(s.rightFootOnGround),
            s.controlMode, s.pendingControlMode.empty() ? "" : " -> " + s.pendingControlMode,
            s.diagnosisRunning ? "running" : "idle", s.diagnosisProgress, s.repliesSent,
            s.repliesDropped);
        // Output to a pipe or file is normally buffered in blocks, so without the flush the lines
        // would arrive late and in bursts.
        std::fflush(stdout);
        // Checked only after each line is printed, so the run lasts to the next whole second: with
        // --seconds 2.5 the tests after one and two seconds fail and the loop ends after the third
        // line.
        if (options.seconds > 0 && std::chrono::steady_clock::now() - start >=
                                       std::chrono::duration<double>(options.seconds)) {
            break;
        }
    }
    camera.reset();
    peer.reset();
    return 0;
}
