// flood: the operator app and a robot peer under LAN floods, in a private network
// namespace (see --help). Prints per attack what the robot received, the frame rate,
// the log bytes written and the memory before and after; for the robot-texts attack,
// whether a peer's text reached the log or the terminal raw, with a verdict.
#include <fcntl.h>
#include <fmt/format.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/net/udp_socket.hpp"
#include "flood/control_scan.hpp"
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

using flood::ControlScan;
using flood::ScanForControls;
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
    {"robot-texts",
     "while diagnosing and asking for item records: replies from the robot's address with "
     "alternating and 60 KB mode texts, diagnosis failures and item names carrying control "
     "characters, bidirectional controls, line separators, quotes, bytes that are not UTF-8 "
     "and forged log lines; the operator typing such a text as a command"},
};

// What the robot-texts attack must leave behind once the app bounds and escapes what a
// peer sends: the whole run's log, nothing raw on the log or the terminal, the 100 Hz
// stream and the frame rate kept (per whole second, one off for the second's edge).
constexpr std::uint64_t kRobotTextsLogBytes = 5'000'000;
constexpr std::uint64_t kRobotTextsStreamPerSecond = 100;
constexpr double kRobotTextsFramesPerSecond = 72;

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
        "It then scans the whole log and what the app wrote to the terminal (its stdout and\n"
        "stderr, and the console view shown once a second during robot-texts) for raw\n"
        "control bytes (C0 but the newline, DEL, U+0080-U+009F, lone bytes 0x80-0x9F),\n"
        "bytes that are not UTF-8, bidirectional controls (U+061C, U+200E, U+200F,\n"
        "U+202A-U+202E, U+2066-U+2069) and the separators U+2028, U+2029.\n"
        "With robot-texts it prints PASS or FAIL against: log of the whole run <= 5 MB,\n"
        "none of those in the log or on the terminal, body and controllers 100/s,\n"
        "frames 72/s (each per whole second, one off allowed for the second's edge);\n"
        "it exits with 3 on FAIL.\n"
        "  --seconds S      length of each flood (default 10)\n"
        "  --rest S         quiet time before each flood (default 2)\n"
        "  --attack NAME    run only this attack (repeatable): none, announce,\n"
        "                   discovery-empty, discovery-names, vrdata, robot-texts\n"
        "                   (robot-texts alone for its verdict on the whole run's log)\n"
        "  --no-camera      no robot camera and no camera view\n"
        "  --log-file PATH  the app's log (default: a new file in the temp folder)\n"
        "  --no-unshare     run in the current network namespace (ports 8443, 10030-10040\n"
        "                   and 12345 on 127.0.0.x must be free)");
}

// ---- the flooding process ----

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What a hostile or broken robot may put in its texts: every C0 control (NUL, tab, CR,
// ESC sequences), DEL, the C1 controls as UTF-8 (U+009B is a CSI), every bidirectional
// control (they reorder the rest of a line), the line and paragraph separators, a quote
// that would end a quoted field, and a forged log line. `lone` adds the bytes 0x80-0xFF
// alone, which is not UTF-8.
std::string ControlText(bool lone) {
    std::string text = "\x1B[2J\x1B]0;owned\x07\r";
    // First, so that a panel's cut text still holds them.
    text += "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F";
    for (int c = 0xAA; c <= 0xAE; ++c) text += std::string("\xE2\x80") + static_cast<char>(c);
    for (int c = 0xA6; c <= 0xA9; ++c) text += std::string("\xE2\x81") + static_cast<char>(c);
    text += "\xE2\x80\xA8\xE2\x80\xA9";
    text += "x\" on port 1 from 10.9.9.9: ok \"y";
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    text += '\x7F';
    for (int c = 0x80; c <= 0x9F; ++c) {
        text += '\xC2';
        text += static_cast<char>(c);
    }
    text +=
        "\xC2\x9B"
        "31m";
    if (lone) {
        for (int c = 0x80; c <= 0xFF; ++c) text += static_cast<char>(c);
    }
    text += "\n2027-01-01 12:00:00.000 [1] error forged";
    return text;
}

// A text of about `bytes`, the control text over and over.
std::string LongControlText(std::size_t bytes, bool lone) {
    const std::string piece = ControlText(lone) + " ";
    std::string text;
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
}

// Replies of the robot-texts attack, in the order they go out: mode texts alternate
// (each one a change), one of them 60 KB (near the UDP maximum), between diagnosis
// failures and item records with such texts.
std::vector<std::string> RobotTextPayloads() {
    constexpr std::size_t kLong = 60000;
    std::vector<RobotData> replies;
    replies.push_back(teleop::robot_sim::ControlModeReport("follow" + ControlText(false)));
    replies.push_back(teleop::robot_sim::DiagnosisReport(FAILED, 1.0, ControlText(false)));
    replies.push_back(teleop::robot_sim::ControlModeReport(LongControlText(kLong, false)));
    {
        RobotData items =
            teleop::robot_sim::ItemMassForceAnswer(GET, ItemMassForceResponse::SUCCESS, 6);
        ItemMassForceResponse& response = *items.mutable_item_mass_force_response();
        response.set_description(ControlText(false));
        for (int i = 0; i < response.item_mass_forces_size(); ++i) {
            ItemMassForce& record = *response.mutable_item_mass_forces(i);
            record.set_case_name("item " + std::to_string(i) + ControlText(false));
            record.set_description(ControlText(false));
        }
        replies.push_back(items);
    }
    replies.push_back(teleop::robot_sim::ControlModeReport("incremental" + ControlText(false)));
    replies.push_back(
        teleop::robot_sim::DiagnosisReport(FAILED, 1.0, LongControlText(kLong, false)));
    // Not UTF-8: the runtime may refuse these; they are what a broken robot sends.
    replies.push_back(teleop::robot_sim::ControlModeReport("follow" + ControlText(true)));
    {
        RobotData items =
            teleop::robot_sim::ItemMassForceAnswer(GET, ItemMassForceResponse::SUCCESS, 2);
        ItemMassForceResponse& response = *items.mutable_item_mass_force_response();
        for (int i = 0; i < response.item_mass_forces_size(); ++i)
            response.mutable_item_mass_forces(i)->set_case_name("lone " + ControlText(true));
        replies.push_back(items);
    }
    replies.push_back(teleop::robot_sim::DiagnosisReport(FAILED, 1.0, ControlText(true)));
    std::vector<std::string> payloads;
    std::int64_t id = 1;
    for (const RobotData& data : replies) {
        RobotData withCurrents = teleop::robot_sim::FullCurrents(0.5);
        withCurrents.MergeFrom(data);
        payloads.push_back(teleop::robot_sim::Reply(withCurrents, id++).SerializeAsString());
    }
    return payloads;
}

// Sends as fast as it can for `seconds`; prints "sent N failed M".
int RunFlooder(std::string_view attack, double seconds, std::uint16_t linkPort) {
    std::signal(SIGPIPE, SIG_IGN);
    engine::UdpSocket socket;
    const bool asRobot = attack == "vrdata" || attack == "robot-texts";
    socket.Bind(asRobot ? kRobotAddress : kStrangerAddress, 0);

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
    } else if (attack == "robot-texts") {
        payloads = RobotTextPayloads();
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

std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& log);
std::uint64_t FileBytes(const std::filesystem::path& path);

// The bytes the log wrote: the run's files ("app.log", then "app-<run>.2.log", ...), each
// counted under its own name, so that a file compressed meanwhile ("….gz") counts its
// unpacked size once and a file that the budget removed still counts. Sampled each second.
class LogMeter {
  public:
    explicit LogMeter(std::filesystem::path log) : log_(std::move(log)) {}

    std::uint64_t Sample() {
        engine::Log::Flush();
        for (const auto& file : LogFiles(log_)) {
            const bool packed = file.extension() == ".gz";
            const std::uint64_t size = packed ? UnpackedSize(file) : FileBytes(file);
            const std::string name = (packed ? file.parent_path() / file.stem() : file).string();
            auto& counted = sizes_[name];
            counted = std::max(counted, size);
        }
        std::uint64_t total = 0;
        for (const auto& [file, size] : sizes_) total += size;
        return total;
    }
    // Files counted that are gone now (removed by the budget): lines no scan can see.
    std::size_t FilesGone() const {
        std::set<std::string> present;
        for (const auto& file : LogFiles(log_)) {
            present.insert(
                (file.extension() == ".gz" ? file.parent_path() / file.stem() : file).string());
        }
        std::size_t gone = 0;
        for (const auto& [name, size] : sizes_) gone += present.count(name) == 0 ? 1 : 0;
        return gone;
    }

  private:
    // The gzip trailer's size of the input (modulo 4 GB: a log file is far smaller).
    static std::uint64_t UnpackedSize(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in || in.tellg() < 18) return 0;
        in.seekg(-4, std::ios::end);
        unsigned char trailer[4] = {};
        in.read(reinterpret_cast<char*>(trailer), 4);
        return in ? (std::uint64_t{trailer[0]} | std::uint64_t{trailer[1]} << 8 |
                     std::uint64_t{trailer[2]} << 16 | std::uint64_t{trailer[3]} << 24)
                  : 0;
    }

    std::filesystem::path log_;
    std::map<std::string, std::uint64_t> sizes_;
};

std::uint64_t FileBytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The run's log files, as LogMeter counts them: the first one, its numbered next ones and
// their compressed forms (not a compression still being written).
std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& log) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    const std::string file = log.filename().string();
    const std::string next = log.stem().string() + "-";
    const std::string ext = log.extension().string();
    for (const auto& entry : std::filesystem::directory_iterator(log.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        const bool ours =
            name == file || name == file + ".gz" ||
            (name.rfind(next, 0) == 0 && (name.ends_with(ext) || name.ends_with(ext + ".gz")));
        if (!ours || !entry.is_regular_file(error)) continue;
        files.push_back(entry.path());
    }
    return files;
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
        // Its own complaints (the runtime's about texts that are not UTF-8) are not the app's.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
    // What the app and its libraries write to the terminal (the protobuf runtime's lines,
    // alerts, the console) is measured too: stdout and stderr go to files of their own,
    // and this program's report to the terminal.
    const std::filesystem::path stderrPath = logPath.string() + ".stderr";
    const std::filesystem::path stdoutPath = logPath.string() + ".stdout";
    std::printf("flood: app log in %s, its stdout and stderr in %s, %s\n", logPath.c_str(),
                stdoutPath.c_str(), stderrPath.c_str());
    std::fflush(stdout);
    const auto capture = [](int fd, const std::filesystem::path& path) {
        const int saved = ::dup(fd);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0) {
            ::dup2(file, fd);
            ::close(file);
        }
        return saved;
    };
    const int savedStdout = capture(STDOUT_FILENO, stdoutPath);
    const int savedStderr = capture(STDERR_FILENO, stderrPath);
    std::FILE* report = savedStdout >= 0 ? ::fdopen(::dup(savedStdout), "w") : nullptr;
    if (report == nullptr) report = stderr;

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
    LogMeter logMeter(logPath);
    std::vector<Figures> results;
    std::string failure;
    std::uint64_t frame = 0;

    // A command as the interactive app runs it, with what it prints on the terminal.
    const auto terminalCommand = [&](const char* command) {
        const auto outcome = console.Execute(command);
        std::string text = outcome.ok ? outcome.message : "! " + outcome.message;
        if (!text.empty() && text.back() != '\n') text += '\n';
        std::fputs(text.c_str(), stdout);
        if (!outcome.panel.empty()) {
            if (auto panel = console.PanelView(outcome.panel)) std::fputs(panel->c_str(), stdout);
        }
    };
    // While diagnosing and asking for item records, the operator looking at every panel.
    const auto operateDuringRobotTexts = [&] {
        terminalCommand("press Diagnose");
        terminalCommand("press GetSettingsButton");
        // Typed text that the console's reply names.
        terminalCommand(
            "\xA0\xFF\xE2\x80\xAE"
            "x\"y\xE2\x80\xA8\xC2\x9B"
            "31m");
        std::fputs(console.View().c_str(), stdout);
        std::fflush(stdout);
    };

    const auto startAttack = [&] {
        current = Figures{};
        current.attack = options.attacks[attackIndex];
        current.rssBefore = ResidentKilobytes();
        logBefore = logMeter.Sample();
        stderrBefore = FileBytes(stderrPath);
        frameSeconds.clear();
        bodySeconds.clear();
        controllerSeconds.clear();
        teleop::BodyTrackingUDPClient* link = Link(app->world());
        const auto port = static_cast<std::uint16_t>(link != nullptr ? link->GetLocalPort() : 0);
        if (current.attack == "robot-texts") operateDuringRobotTexts();
        flooder = Flooder::Start(current.attack, options.seconds, port);
        if (!flooder) failure = "could not start the flooding process";
    };
    const auto endAttack = [&] {
        current.flooder = flooder ? flooder->Finish() : "";
        flooder.reset();
        const std::uint64_t logAfter = logMeter.Sample();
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
        std::fprintf(report,
                     "flood: %-16s done: body min %llu/s, frames min %.0f/s, log %llu bytes\n",
                     current.attack.c_str(), static_cast<unsigned long long>(current.bodyMin),
                     current.framesMin, static_cast<unsigned long long>(current.logBytes));
        std::fflush(report);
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
            logMeter.Sample();
            if (phase == Phase::Flooding) {
                if (current.attack == "robot-texts") operateDuringRobotTexts();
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
    // The log drains as its configuration is replaced: every line is in the file after.
    engine::LogConfig drained;
    drained.mirrorToStderr = false;
    drained.async = false;
    engine::Log::Configure(drained);
    std::fflush(stdout);
    std::fflush(stderr);
    for (const auto& [saved, fd] :
         {std::pair{savedStdout, STDOUT_FILENO}, std::pair{savedStderr, STDERR_FILENO}}) {
        if (saved < 0) continue;
        ::dup2(saved, fd);
        ::close(saved);
    }
    if (report != stderr) std::fclose(report);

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

    // The whole run: every log file, and what reached the terminal.
    ControlScan logScan, terminalScan;
    for (const auto& file : LogFiles(logPath)) ScanForControls(file, logScan);
    ScanForControls(stdoutPath, terminalScan);
    const std::uint64_t stdoutBytes = terminalScan.bytes;
    ScanForControls(stderrPath, terminalScan);
    const std::uint64_t logBytes = logMeter.Sample();
    const std::size_t logFilesGone = logMeter.FilesGone();
    const std::string unscanned = logFilesGone == 0
                                      ? std::string()
                                      : fmt::format(" ({} files the cap removed, {} bytes scanned)",
                                                    logFilesGone, logScan.bytes);
    const auto findings = [](const ControlScan& scan) {
        return fmt::format(
            "{} raw control bytes, {} bytes not UTF-8, {} bidirectional controls, {} line "
            "separators",
            scan.raw, scan.invalid, scan.bidi, scan.separators);
    };
    std::printf("\nwhole run: log %llu bytes%s: %s%s%s\n",
                static_cast<unsigned long long>(logBytes), unscanned.c_str(),
                findings(logScan).c_str(), logScan.Clean() ? "" : "; first in ",
                logScan.first.c_str());
    std::printf("           terminal %llu bytes (stdout %llu, stderr %llu): %s%s%s\n",
                static_cast<unsigned long long>(terminalScan.bytes),
                static_cast<unsigned long long>(stdoutBytes),
                static_cast<unsigned long long>(terminalScan.bytes - stdoutBytes),
                findings(terminalScan).c_str(), terminalScan.Clean() ? "" : "; first in ",
                terminalScan.first.c_str());

    const auto texts = std::find_if(results.begin(), results.end(),
                                    [](const Figures& f) { return f.attack == "robot-texts"; });
    if (texts == results.end()) return 0;
    struct Check {
        std::string what;
        bool pass;
    };
    const std::vector<Check> checks = {
        {fmt::format("log of the whole run {} bytes <= {}", logBytes, kRobotTextsLogBytes),
         logBytes <= kRobotTextsLogBytes},
        {"log: " + findings(logScan), logScan.Clean()},
        {"terminal: " + findings(terminalScan), terminalScan.Clean()},
        {fmt::format("body stream min {}/s, target {}/s", texts->bodyMin,
                     kRobotTextsStreamPerSecond),
         texts->bodyMin + 1 >= kRobotTextsStreamPerSecond},
        {fmt::format("controller stream min {}/s, target {}/s", texts->controllerMin,
                     kRobotTextsStreamPerSecond),
         texts->controllerMin + 1 >= kRobotTextsStreamPerSecond},
        {fmt::format("frames min {:.0f}/s (mean {:.1f}), target {:.0f}/s", texts->framesMin,
                     texts->framesMean, kRobotTextsFramesPerSecond),
         texts->framesMin + 1 >= kRobotTextsFramesPerSecond},
    };
    bool pass = true;
    for (const Check& check : checks) pass = pass && check.pass;
    std::printf("\nrobot-texts: %s%s\n", pass ? "PASS" : "FAIL",
                results.size() > 1 ? " (the whole run's log includes the other attacks)" : "");
    for (const Check& check : checks)
        std::printf("  %s  %s\n", check.pass ? "ok  " : "FAIL", check.what.c_str());
    return pass ? 0 : 3;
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
