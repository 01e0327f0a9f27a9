// flood: the operator app and a robot peer under LAN floods, in a private network
// namespace (see --help). Prints per attack what the robot received, the frame rate,
// the log bytes written and the memory before and after.
#include <fcntl.h>
#include <fmt/format.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/net/udp_socket.hpp"
#include "host/host_log.hpp"
#include "host/operator_app.hpp"
#include "host/operator_console.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"
#include "protos/tarnel_vr_events.pb.h"
#include "robot-sim/camera_robot.hpp"
#include "robot-sim/robot_peer.hpp"
#include "robot-sim/robot_replies.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kRobotAddress = "127.0.0.2";
constexpr const char* kStrangerAddress = "127.0.0.9";
constexpr const char* kAppAddress = "127.0.0.1";

extern "C" void IgnoreSignal(int) {}

struct Attack {
    const char* name;
    const char* what;
};

const Attack kAttacks[] = {
    {"none", "no flood (reference)"},
    {"announce", "camera announcements to ports 10030-10040 from a stranger"},
    {"discovery-empty", "empty datagrams to the discovery port 8443"},
    {"discovery-names", "discovery broadcasts with a new robot name each"},
    {"vrdata", "valid VRData replies from the robot's address to the link's port"},
};

struct Options {
    double seconds = 10.0;
    double rest = 2.0;
    bool camera = true;
    bool unshareNetwork = true;
    std::string logFile;
    std::vector<std::string> attacks;
};

void PrintHelp() {
    std::puts(
        "usage: flood [options]\n"
        "Runs the operator app (full-body scene, teleoperating) and a robot peer in this\n"
        "process, inside a private network namespace of its own, and floods one port after\n"
        "another from a second process. Per attack it prints the robot's body and\n"
        "controller datagrams per second (min over the flood), the app's frames per second\n"
        "(min and mean), the log bytes written and the resident memory before and after.\n"
        "  --seconds S      length of each flood (default 10)\n"
        "  --rest S         quiet time before each flood (default 2)\n"
        "  --attack NAME    run only this attack (repeatable): none, announce,\n"
        "                   discovery-empty, discovery-names, vrdata\n"
        "  --no-camera      no robot camera and no camera view\n"
        "  --log-file PATH  the app's log (default: a new file in the temp folder)\n"
        "  --no-unshare     run in the current network namespace (ports 8443, 10030-10040\n"
        "                   and 12345 on 127.0.0.x must be free)");
}

// ---- the flooding process ----

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sends as fast as it can for `seconds`; prints "sent N failed M".
int RunFlooder(std::string_view attack, double seconds, std::uint16_t linkPort) {
    std::signal(SIGPIPE, SIG_IGN);
    engine::UdpSocket socket;
    socket.Bind(attack == "vrdata" ? kRobotAddress : kStrangerAddress, 0);

    std::vector<std::string> payloads;
    std::vector<std::uint16_t> ports;
    if (attack == "announce") {
        // Valid announcements pointing elsewhere, a long text, names that are not
        // UTF-8, and bytes that do not parse.
        for (const std::string& url : {std::string(":1/x"), std::string("@other.host/x"),
                                       std::string(60000, 'u'), std::string("\xFF\xFE/bad")}) {
            TarnelVrEvents events;
            events.set_webrtc_signaling_url(url);
            payloads.push_back(events.SerializeAsString());
        }
        payloads.emplace_back("\x0A\x05\x01", 3);
        for (std::uint16_t port = 10030; port <= 10040; ++port) ports.push_back(port);
    } else if (attack == "discovery-empty") {
        payloads.emplace_back();
        ports.push_back(teleop::UIRobotServer::BROADCAST_PORT);
    } else if (attack == "discovery-names") {
        ports.push_back(teleop::UIRobotServer::BROADCAST_PORT);
    } else if (attack == "vrdata") {
        RobotData data = teleop::robot_sim::FullCurrents(0.5);
        data.MergeFrom(teleop::robot_sim::ControlModeReport("follow"));
        payloads.push_back(teleop::robot_sim::Reply(data, 1).SerializeAsString());
        ports.push_back(linkPort);
    } else {
        return 0;
    }

    std::uint64_t sent = 0, failed = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::string named;
    while (Clock::now() < end) {
        for (int burst = 0; burst < 256; ++burst) {
            const std::uint16_t port = ports[sent % ports.size()];
            try {
                if (attack == "discovery-names") {
                    named = fmt::format(
                        R"({{"data":{{"robot_name":"flood-{}-{}","robot_ip":"10.9.{}.{}"}}}})",
                        sent, std::string(200, 'n'), (sent >> 8) & 255, sent & 255);
                    socket.SendTo(Bytes(named), kAppAddress, port);
                } else {
                    socket.SendTo(Bytes(payloads[sent % payloads.size()]), kAppAddress, port);
                }
                ++sent;
            } catch (const std::exception&) {
                ++failed;
                ++sent;
            }
        }
    }
    std::printf("sent %.0f/s, %llu failed", static_cast<double>(sent) / seconds,
                static_cast<unsigned long long>(failed));
    return 0;
}

// ---- the measuring process ----

bool EnterPrivateNetwork(std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        why = fmt::format("unshare(CLONE_NEWNET): {}", std::strerror(errno));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = fmt::format("socket: {}", std::strerror(errno));
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) why = fmt::format("bringing up lo: {}", std::strerror(errno));
    ::close(fd);
    return ok;
}

std::uint64_t ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The log file and any rotated siblings ("app.log.1", "app.1.log", ...).
std::uint64_t LogBytes(const std::filesystem::path& log) {
    engine::Log::Flush();
    std::uint64_t total = 0;
    std::error_code error;
    const std::string file = log.filename().string();
    const std::string stem = log.stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(log.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        const bool sibling =
            name == file || name.rfind(file + ".", 0) == 0 || name.rfind(stem, 0) == 0;
        if (!sibling || name.ends_with(".stderr") || !entry.is_regular_file(error)) continue;
        total += entry.file_size(error);
    }
    return total;
}

std::uint64_t FileBytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The flooding process: this program again, with --flooder.
struct Flooder {
    pid_t pid = -1;
    int output = -1;

    static std::optional<Flooder> Start(const std::string& attack, double seconds,
                                        std::uint16_t linkPort) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        const std::string secondsText = fmt::format("{}", seconds);
        const std::string portText = std::to_string(linkPort);
        std::vector<std::string> args = {"flood", "--flooder", attack, secondsText, portText};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Flooder flooder;
        const int failed =
            ::posix_spawn(&flooder.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (failed != 0) {
            ::close(pipeFds[0]);
            return std::nullopt;
        }
        flooder.output = pipeFds[0];
        return flooder;
    }

    // Waits for the end; returns what it printed.
    std::string Finish() {
        std::string text;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::read(output, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        ::close(output);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
};

struct Figures {
    std::string attack;
    std::uint64_t bodyMin = 0, controllerMin = 0;
    double framesMin = 0, framesMean = 0;
    std::uint64_t logBytes = 0, stderrBytes = 0;
    std::uint64_t rssBefore = 0, rssAfter = 0;
    std::size_t robotsListed = 0;
    std::string flooder;
};

std::optional<double> Number(const char* text) {
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 3600)
        return std::nullopt;
    return value;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (arg == "--seconds" || arg == "--rest") {
            const auto value = Number(next);
            if (!value) return false;
            (arg == "--seconds" ? options.seconds : options.rest) = *value;
            ++i;
        } else if (arg == "--attack") {
            const bool known =
                next != nullptr &&
                std::any_of(std::begin(kAttacks), std::end(kAttacks), [&](const Attack& attack) {
                    return attack.name == std::string_view(next);
                });
            if (!known) return false;
            options.attacks.emplace_back(next);
            ++i;
        } else if (arg == "--no-camera") {
            options.camera = false;
        } else if (arg == "--no-unshare") {
            options.unshareNetwork = false;
        } else if (arg == "--log-file") {
            if (next == nullptr) return false;
            options.logFile = next;
            ++i;
        } else {
            return false;
        }
    }
    if (options.attacks.empty()) {
        for (const Attack& attack : kAttacks) options.attacks.emplace_back(attack.name);
    }
    return true;
}

teleop::BodyTrackingUDPClient* Link(engine::World& world) {
    auto* server = world.FindObjectOfType<teleop::UIRobotServer>();
    return server != nullptr ? server->GetUDPClient() : nullptr;
}

int RunMeasurements(const Options& options) {
    std::string why;
    if (options.unshareNetwork && !EnterPrivateNetwork(why)) {
        std::fprintf(stderr,
                     "flood: no private network namespace (%s); run as root or with\n"
                     "  unshare -rn, or pass --no-unshare\n",
                     why.c_str());
        return 1;
    }
    // A file of its own by default, so a measurement neither rotates away the
    // operator's own runs nor counts them.
    std::string logFile = options.logFile;
    if (logFile.empty()) {
        std::error_code error;
        const auto folder = std::filesystem::temp_directory_path(error);
        logFile = ((error ? std::filesystem::path("/tmp") : folder) /
                   ("flood-" + std::to_string(::getpid()) + ".log"))
                      .string();
    }
    const teleop::host::HostLog log = teleop::host::ConfigureHostLog(logFile, false);
    if (!log.ok || log.path.empty()) {
        std::fprintf(stderr, "flood: cannot write the app log: %s\n", log.problem.c_str());
        return 1;
    }
    const std::filesystem::path logPath = log.path;
    // What the libraries print on stderr (the protobuf runtime's lines) is measured too.
    const std::filesystem::path stderrPath = logPath.string() + ".stderr";
    std::printf("flood: app log in %s, its stderr in %s\n", logPath.c_str(), stderrPath.c_str());
    std::fflush(stdout);
    const int savedStderr = ::dup(STDERR_FILENO);
    const int stderrFile =
        ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stderrFile >= 0) {
        ::dup2(stderrFile, STDERR_FILENO);
        ::close(stderrFile);
    }

    teleop::robot_sim::RobotPeerOptions peerOptions;
    peerOptions.address = kRobotAddress;
    peerOptions.discoveryAddress = kAppAddress;
    auto peer = std::make_unique<teleop::robot_sim::RobotPeer>(peerOptions);
    std::unique_ptr<robot_sim::CameraRobot> camera;
    if (options.camera) {
        robot_sim::CameraRobot::Options cameraOptions;
        cameraOptions.address = kRobotAddress;
        camera = std::make_unique<robot_sim::CameraRobot>(cameraOptions);
    }

    teleop::host::AppOptions appOptions;
    appOptions.scene.withCamera = options.camera;
    auto app = std::make_unique<teleop::host::OperatorApp>(std::move(appOptions));
    teleop::host::OperatorConsole console(app->world());

    enum class Phase { Finding, Connecting, Resting, Flooding, Done };
    Phase phase = Phase::Finding;
    std::size_t attackIndex = 0;
    auto phaseStart = Clock::now();
    auto secondStart = Clock::now();
    auto lastAnnounce = Clock::now() - 1s;
    int framesThisSecond = 0;
    std::vector<int> frameSeconds;
    std::vector<std::uint64_t> bodySeconds, controllerSeconds;
    std::optional<Flooder> flooder;
    Figures current;
    std::uint64_t logBefore = 0, stderrBefore = 0;
    std::vector<Figures> results;
    std::string failure;
    std::uint64_t frame = 0;

    const auto startAttack = [&] {
        current = Figures{};
        current.attack = options.attacks[attackIndex];
        current.rssBefore = ResidentKilobytes();
        logBefore = LogBytes(logPath);
        stderrBefore = FileBytes(stderrPath);
        frameSeconds.clear();
        bodySeconds.clear();
        controllerSeconds.clear();
        teleop::BodyTrackingUDPClient* link = Link(app->world());
        const auto port = static_cast<std::uint16_t>(link != nullptr ? link->GetLocalPort() : 0);
        flooder = Flooder::Start(current.attack, options.seconds, port);
        if (!flooder) failure = "could not start the flooding process";
    };
    const auto endAttack = [&] {
        current.flooder = flooder ? flooder->Finish() : "";
        flooder.reset();
        // Rotation removes the oldest run's file once the cap is reached.
        const std::uint64_t logAfter = LogBytes(logPath);
        current.logBytes = logAfter > logBefore ? logAfter - logBefore : 0;
        current.stderrBytes = FileBytes(stderrPath) - stderrBefore;
        current.rssAfter = ResidentKilobytes();
        // The first second may straddle the start: the rest are whole flood seconds.
        const std::size_t skip = frameSeconds.size() > 1 ? 1 : 0;
        if (frameSeconds.size() > skip) {
            current.framesMin = *std::min_element(frameSeconds.begin() + skip, frameSeconds.end());
            double sum = 0;
            for (std::size_t i = skip; i < frameSeconds.size(); ++i) sum += frameSeconds[i];
            current.framesMean = sum / static_cast<double>(frameSeconds.size() - skip);
            current.bodyMin = *std::min_element(bodySeconds.begin() + skip, bodySeconds.end());
            current.controllerMin =
                *std::min_element(controllerSeconds.begin() + skip, controllerSeconds.end());
        }
        if (auto* server = app->world().FindObjectOfType<teleop::UIRobotServer>())
            current.robotsListed = server->RobotKeys().size();
        results.push_back(current);
        std::printf("flood: %-16s done: body min %llu/s, frames min %.0f/s, log %llu bytes\n",
                    current.attack.c_str(), static_cast<unsigned long long>(current.bodyMin),
                    current.framesMin, static_cast<unsigned long long>(current.logBytes));
        std::fflush(stdout);
    };

    app->RunPaced([&] {
        ++frame;
        ++framesThisSecond;
        const auto now = Clock::now();
        const double inPhase = std::chrono::duration<double>(now - phaseStart).count();
        if (camera && now - lastAnnounce >= 1s) {
            lastAnnounce = now;
            try {
                camera->Announce(kAppAddress, 10030);
            } catch (const std::exception&) {
            }
        }
        if (now - secondStart >= 1s) {
            secondStart = now;
            if (phase == Phase::Flooding) {
                const auto statistics = peer->Statistics();
                frameSeconds.push_back(framesThisSecond);
                bodySeconds.push_back(statistics.fullBody.lastSecond);
                controllerSeconds.push_back(statistics.controller.lastSecond);
            }
            framesThisSecond = 0;
        }
        switch (phase) {
            case Phase::Finding:
                if (frame % 10 == 0 &&
                    console.View().find("robot-sim/127.0.0.2") != std::string::npos) {
                    for (const char* command :
                         {"select RobotList 1", "press ConnectButton", "press TeleportButton"}) {
                        const auto outcome = console.Execute(command);
                        if (!outcome.ok) failure = std::string(command) + ": " + outcome.message;
                    }
                    phase = Phase::Connecting;
                    phaseStart = now;
                } else if (inPhase > 15) {
                    failure = "the robot was not listed within 15 s";
                }
                break;
            case Phase::Connecting:
                if (peer->Statistics().fullBody.lastSecond >= 90) {
                    phase = Phase::Resting;
                    phaseStart = now;
                } else if (inPhase > 15) {
                    failure = "the robot got no body stream within 15 s";
                }
                break;
            case Phase::Resting:
                if (inPhase >= options.rest) {
                    startAttack();
                    phase = Phase::Flooding;
                    phaseStart = now;
                    secondStart = now;
                    framesThisSecond = 0;
                }
                break;
            case Phase::Flooding:
                if (inPhase >= options.seconds) {
                    endAttack();
                    ++attackIndex;
                    phase = attackIndex < options.attacks.size() ? Phase::Resting : Phase::Done;
                    phaseStart = now;
                }
                break;
            case Phase::Done:
                break;
        }
        return phase == Phase::Done || !failure.empty();
    });
    if (flooder) flooder->Finish();
    app->Shutdown();
    app.reset();
    camera.reset();
    peer.reset();
    engine::Log::Flush();
    if (savedStderr >= 0) {
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
    }

    if (!failure.empty()) {
        std::fprintf(stderr, "flood: %s\n", failure.c_str());
        return 1;
    }
    std::printf(
        "\nper attack of %.0f s (robot: datagrams it received per second, min over the "
        "flood; frames: per second, min and mean; log and stderr: bytes written)\n",
        options.seconds);
    std::printf("%-16s %7s %7s %7s %7s %12s %10s %9s %9s %6s  %s\n", "attack", "body", "ctrl",
                "frames", "frames", "log", "stderr", "RSS kB", "RSS kB", "robots", "flooder");
    std::printf("%-16s %7s %7s %7s %7s %12s %10s %9s %9s %6s\n", "", "min/s", "min/s", "min",
                "mean", "bytes", "bytes", "before", "after", "listed");
    for (const Figures& f : results) {
        std::printf("%-16s %7llu %7llu %7.0f %7.1f %12llu %10llu %9llu %9llu %6zu  %s\n",
                    f.attack.c_str(), static_cast<unsigned long long>(f.bodyMin),
                    static_cast<unsigned long long>(f.controllerMin), f.framesMin, f.framesMean,
                    static_cast<unsigned long long>(f.logBytes),
                    static_cast<unsigned long long>(f.stderrBytes),
                    static_cast<unsigned long long>(f.rssBefore),
                    static_cast<unsigned long long>(f.rssAfter), f.robotsListed, f.flooder.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--flooder") {
        const auto seconds = Number(argv[3]);
        const long port = std::strtol(argv[4], nullptr, 10);
        if (!seconds || port < 0 || port > 65535) return 2;
        try {
            return RunFlooder(argv[2], *seconds, static_cast<std::uint16_t>(port));
        } catch (const std::exception& e) {
            std::printf("flooder failed: %s\n", e.what());
            return 1;
        }
    }
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs("flood: bad or incomplete option (see --help)\n", stderr);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    try {
        return RunMeasurements(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flood: %s\n", e.what());
        return 1;
    }
}
