// Streams the test robot's camera (VP8 and H.264, 640x480 and 1280x720) to the camera view
// inside a private network namespace (loopback only) and prints:
//  - offer to first decoded frame: the peer connection alone (no signaling wait), and the
//    whole view over its WebSocket signaling, whose 1 s wait per message is included; with
//    the median time at which each step of the start was reached (offer received, answer
//    created, ICE connected, DTLS connected, first RTP packet, first decoded frame, on the
//    quad) and the median length of each step;
//  - CPU time of the receiving process (getrusage, all threads) over a fixed run, and of
//    the sending process beside it;
//  - glass-to-glass latency: the sender draws its capture time into each frame; the
//    receiver reads it back from the quad's texture after the frame's update step.
// CPU and latency are taken over a fixed run that starts 1 s after the first frame.
// The robot runs as a child process (this program again, with --robot) for the CPU split.
//
// Usage: camera_stream_timing [seconds per run (5)] [view runs per stream (3)]
//                             [peer-alone runs per stream (9)] [seconds of the lossy run (5)]
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/shared_data_manager.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/action_queue.hpp"
#include "engine/core/world.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/rtc/rtc_peer_connection.hpp"
#include "engine/rtc/rtc_test_sender.hpp"
#include "robot-sim/camera_robot.hpp"

namespace {

using namespace std::chrono_literals;
using engine::rtc::RtcTestSender;
using Codec = RtcTestSender::Codec;
using Clock = std::chrono::steady_clock;

constexpr auto kNoHang = 30s;                              // only to end a broken run
constexpr auto kFrame = std::chrono::microseconds(11111);  // a 90 Hz headset frame loop
constexpr double kLinkLoss = 0.05;                         // a poor Wi-Fi link

struct Stream {
    Codec codec;
    int width, height;
};
const Stream kStreams[] = {{Codec::VP8, 640, 480},
                           {Codec::VP8, 1280, 720},
                           {Codec::H264, 640, 480},
                           {Codec::H264, 1280, 720}};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Summary {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Quantile(double q) {
        if (values.empty()) return 0.0;
        std::sort(values.begin(), values.end());
        const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
        return values[at];
    }
    std::string Text(const char* unit) {
        if (values.empty()) return "none";
        char out[160];
        std::snprintf(out, sizeof out, "median %.1f %s, min %.1f, p95 %.1f, max %.1f (n=%zu)",
                      Quantile(0.5), unit, Quantile(0.0), Quantile(0.95), Quantile(1.0),
                      values.size());
        return out;
    }
};

std::string Name(const Stream& s) {
    return std::string(RtcTestSender::ToString(s.codec)) + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height);
}

// The steps of a start, in order, as milliseconds after the offer was received.
constexpr const char* kSteps[] = {
    "offer received", "remote description set", "answer created",      "ICE connected",
    "DTLS connected", "first RTP packet",       "first decoded frame", "on the quad"};
constexpr std::size_t kStepCount = std::size(kSteps);

struct Breakdown {
    Summary at[kStepCount];
    void Add(const double (&ms)[kStepCount]) {
        for (std::size_t i = 0; i < kStepCount; ++i)
            if (ms[i] >= 0) at[i].Add(ms[i]);
    }
    void Print() {
        std::printf("    %-24s %12s %12s\n", "step (medians)", "at (ms)", "step (ms)");
        double previous = 0.0;
        for (std::size_t i = 0; i < kStepCount; ++i) {
            if (at[i].values.empty()) {
                std::printf("    %-24s %12s\n", kSteps[i], "never");
                continue;
            }
            const double median = at[i].Quantile(0.5);
            std::printf("    %-24s %12.1f %12.1f\n", kSteps[i], median, median - previous);
            previous = median;
        }
    }
};

// Milliseconds from `offer` to each step of the connection's timeline; -1 for steps not
// reached. `shown` is when the first frame was on the quad.
void StepTimes(Clock::time_point offer, const engine::rtc::RtcStartTimeline& t,
               Clock::time_point shown, double (&ms)[kStepCount]) {
    const Clock::time_point points[kStepCount] = {
        offer,           t.remoteDescriptionSet, t.answerCreated,     t.iceConnected,
        t.dtlsConnected, t.firstRtpPacket,       t.firstDecodedFrame, shown};
    for (std::size_t i = 0; i < kStepCount; ++i)
        ms[i] = points[i] == Clock::time_point{}
                    ? -1.0
                    : std::chrono::duration<double, std::milli>(points[i] - offer).count();
}

// A network namespace of the process's own with only loopback, up. Before any thread.
bool EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET) (needs root)");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                     ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    if (!up) std::perror("loopback up");
    return up;
}

// ---- the robot's process ----

int RobotMain(Codec codec, int width, int height) {
    robot_sim::CameraRobot::Options options;
    options.codec = codec;
    options.width = width;
    options.height = height;
    options.stampTime = true;
    robot_sim::CameraRobot robot(options);
    std::printf("port %u\n", static_cast<unsigned>(robot.signalingPort()));
    std::fflush(stdout);
    while (robot.offersSent() == 0) std::this_thread::sleep_for(1ms);
    std::printf("offer %u\n", static_cast<unsigned>(robot.offerSentAtMs()));
    std::fflush(stdout);
    // Until the receiver closes our stdin.
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

struct RobotProcess {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string pending;

    bool Start(const Stream& s) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const std::string codec = RtcTestSender::ToString(s.codec);
            const std::string w = std::to_string(s.width), h = std::to_string(s.height);
            ::execl("/proc/self/exe", "camera_stream_timing", "--robot", codec.c_str(), w.c_str(),
                    h.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        return pid > 0;
    }
    // The value of the next "key value" line, or 0 after `limit`.
    unsigned long Read(const char* key, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto end = pending.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind(key, 0) == 0)
                    return std::strtoul(line.c_str() + std::strlen(key), nullptr, 10);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return 0;
            pollfd p{fromChild, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
            char buffer[256];
            const ssize_t n = ::read(fromChild, buffer, sizeof buffer);
            if (n <= 0) return 0;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    void Stop() {
        if (toChild >= 0) ::close(toChild);
        if (fromChild >= 0) ::close(fromChild);
        toChild = fromChild = -1;
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    ~RobotProcess() { Stop(); }
};

// ---- component: the peer connection alone, no signaling ----

// Sender callbacks arrive on GStreamer's threads; the loop runs them.
using Inbox = engine::ActionQueue;

// What a lossy link did to a stream, and what NACK and retransmission made of it.
struct LossRun {
    double seconds = 0.0;
    std::uint64_t dropped = 0;        // by the sender's loss option
    std::uint64_t retransmitted = 0;  // sent on the receiver's NACKs
    std::int64_t lost = 0;            // still missing at the receiver (its statistics)
    std::uint64_t received = 0;
    std::uint64_t framesShown = 0;
};

void StreamWithLoss(engine::rtc::RtcPeerConnection& peer, RtcTestSender& sender, Inbox& inbox,
                    LossRun& loss) {
    const auto& track = peer.tracks().front();
    const std::uint64_t shownBefore = track->framesShown();
    const auto end = Clock::now() + std::chrono::duration<double>(loss.seconds);
    while (Clock::now() < end) {
        inbox.RunAll();
        peer.DispatchEvents();
        peer.UpdateVideo();
        std::this_thread::sleep_for(1ms);
    }
    loss.framesShown = track->framesShown() - shownBefore;
    // Retransmissions still on their way get their chance.
    std::this_thread::sleep_for(300ms);
    bool done = false;
    peer.GetStats([&](const std::string&, std::vector<engine::rtc::InboundRtpStats> stats) {
        for (const auto& inbound : stats) {
            loss.lost += inbound.packetsLost;
            loss.received += inbound.packetsReceived;
        }
        done = true;
    });
    const auto deadline = Clock::now() + 5s;
    while (!done && Clock::now() < deadline) {
        peer.DispatchEvents();
        std::this_thread::sleep_for(1ms);
    }
    loss.dropped = sender.packetsDropped();
    loss.retransmitted = sender.retransmissionsSent();
}

// Milliseconds from the offer to the first frame shown; negative when none came. The steps'
// times go to `steps` when given. With `loss`, the sender loses `drop` of its packets and the
// stream goes on for loss->seconds after the first frame.
double PeerOnlyOfferToFrame(const Stream& s, Breakdown* steps = nullptr, double drop = 0.0,
                            LossRun* loss = nullptr) {
    using namespace engine::rtc;
    RtcConfiguration configuration;
    configuration.stunUrls = {"stun:127.0.0.1:3478"};
    configuration.extraLocalAddresses = {"127.0.0.1"};
    RtcPeerConnection peer(configuration);
    RtcTestSender::Options options;
    options.codec = s.codec;
    options.width = s.width;
    options.height = s.height;
    options.extraLocalAddresses = {"127.0.0.1"};
    options.dropProbability = drop;
    RtcTestSender sender(options);
    Inbox inbox;
    std::atomic<Clock::time_point> offerAt{Clock::time_point{}};
    sender.OnOffer = [&](const std::string& sdp) {
        offerAt = Clock::now();
        inbox.Post([&, sdp] {
            peer.SetRemoteDescription({RtcSdpType::Offer, sdp}, [&](const std::string&) {
                peer.CreateAnswer([&](const std::string&, RtcSessionDescription answer) {
                    peer.SetLocalDescription(answer, [](const std::string&) {});
                    sender.SetRemoteAnswer(answer.sdp);
                });
            });
        });
    };
    sender.OnIceCandidate = [&](int mline, const std::string& candidate) {
        inbox.Post(
            [&, mline, candidate] { peer.AddIceCandidate(RtcIceCandidate(candidate, "", mline)); });
    };
    peer.OnIceCandidate = [&](const RtcIceCandidate& c) {
        if (c.SdpMLineIndex) sender.AddIceCandidate(*c.SdpMLineIndex, c.Candidate);
    };
    sender.Start();
    const auto deadline = Clock::now() + kNoHang;
    while (Clock::now() < deadline) {
        inbox.RunAll();
        peer.DispatchEvents();
        peer.UpdateVideo();
        if (!peer.tracks().empty() && peer.tracks().front()->framesShown() > 0) {
            const auto shown = Clock::now();
            double ms[kStepCount];
            StepTimes(offerAt.load(), peer.startTimeline(), shown, ms);
            if (steps) steps->Add(ms);
            if (loss) StreamWithLoss(peer, sender, inbox, *loss);
            return ms[kStepCount - 1];
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1.0;
}

// ---- the whole view against the robot's process ----

struct ViewRun {
    double offerToFrameMs = -1.0;
    double wallSeconds = 0.0;
    double receiverCpu = 0.0;
    double senderCpu = 0.0;
    std::uint64_t framesShown = 0;
    std::uint64_t unreadStamps = 0;
};

ViewRun RunView(const Stream& s, double seconds, Summary& latency, Breakdown& steps) {
    ViewRun run;
    RobotProcess robot;
    if (!robot.Start(s)) return run;
    const unsigned long port = robot.Read("port ", 10s);
    if (port == 0) return run;

    engine::World world;
    teleop::LaunchSharedDataManager();
    auto& quadObject = world.CreateObject("VideoQuad");
    auto& quad = quadObject.AddComponent<engine::Renderer>();
    quad.setMaterial(std::make_shared<engine::Material>(nullptr));
    auto& viewObject = world.CreateObject("CameraView");
    auto& view = viewObject.AddComponent<teleop::WebRTCCamerView>();
    view.videoRenderer = engine::Ref<engine::Renderer>(&quad);
    view.extraLocalAddresses = {"127.0.0.1"};
    teleop::SharedDataManager::Instance()->SetWebRtcSignalingUrl(
        "ws://127.0.0.1:" + std::to_string(port) + "/signal");

    auto next = Clock::now();
    const auto frame = [&] {
        world.Step();
        next += kFrame;
        std::this_thread::sleep_until(next);
    };
    const auto deadline = Clock::now() + kNoHang;
    while (!quad.material()->mainTexture() && Clock::now() < deadline) frame();
    const auto shownAt = Clock::now();
    const std::uint32_t firstAt = RtcTestSender::StampClockMs();
    const unsigned long offerAt = robot.Read("offer ", 1s);
    if (quad.material()->mainTexture() && offerAt != 0 && view.peerConnection) {
        run.offerToFrameMs = RtcTestSender::StampAge(static_cast<std::uint32_t>(offerAt), firstAt);
        // The robot's offer time in this process's clock: both read CLOCK_MONOTONIC.
        const auto offer =
            shownAt - std::chrono::milliseconds(static_cast<long>(run.offerToFrameMs));
        double ms[kStepCount];
        StepTimes(offer, view.peerConnection->startTimeline(), shownAt, ms);
        steps.Add(ms);
    }

    // The fixed run, after a second to settle.
    const auto settled = Clock::now() + 1s;
    while (Clock::now() < settled) frame();
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    const auto& track = view.peerConnection && !view.peerConnection->tracks().empty()
                            ? view.peerConnection->tracks().front()
                            : nullptr;
    std::uint64_t shown = track ? track->framesShown() : 0;
    const std::uint64_t shownBefore = shown;
    while (track && Clock::now() - start < std::chrono::duration<double>(seconds)) {
        frame();
        if (track->framesShown() == shown) continue;
        shown = track->framesShown();
        const auto texture = track->Texture();
        const auto stamp = RtcTestSender::ReadTimeStamp(texture->GetRawTextureData(),
                                                        texture->width(), texture->height());
        if (stamp)
            latency.Add(RtcTestSender::StampAge(*stamp, RtcTestSender::StampClockMs()));
        else
            ++run.unreadStamps;
    }
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.receiverCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.framesShown = shown - shownBefore;
    world.DestroyImmediate(viewObject);
    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    robot.Stop();
    run.senderCpu = CpuSeconds(RUSAGE_CHILDREN) - childBefore;  // its whole life
    teleop::SharedDataManager::Instance()->ResetData();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--robot") == 0) {
        const Codec codec = std::strcmp(argv[2], "H264") == 0 ? Codec::H264 : Codec::VP8;
        return RobotMain(codec, std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int peerRuns = argc > 3 ? std::atoi(argv[3]) : 9;
    const double lossSeconds = argc > 4 ? std::atof(argv[4]) : 5.0;
    if (!EnterPrivateNetwork()) return 1;
    std::printf(
        "camera stream timing: loopback in a private network namespace, %d peer-alone starts "
        "and %d view runs of %.1f s per stream, 30 frames/s sent, receiver frame loop 90 Hz, "
        "%u cores\n",
        peerRuns, runs, seconds, std::thread::hardware_concurrency());

    // The first DTLS element of the process makes its key: not part of any figure.
    PeerOnlyOfferToFrame(kStreams[0]);

    for (const auto& s : kStreams) {
        Summary peerOnly;
        Breakdown peerSteps;
        for (int i = 0; i < peerRuns; ++i) {
            const double ms = PeerOnlyOfferToFrame(s, &peerSteps);
            if (ms >= 0) peerOnly.Add(ms);
        }
        Summary viewFirst;
        Breakdown viewSteps;
        Summary latency;
        double wall = 0, receiver = 0, sender = 0;
        std::uint64_t frames = 0, unread = 0;
        for (int i = 0; i < runs; ++i) {
            const ViewRun run = RunView(s, seconds, latency, viewSteps);
            if (run.offerToFrameMs >= 0) viewFirst.Add(run.offerToFrameMs);
            wall += run.wallSeconds;
            receiver += run.receiverCpu;
            sender += run.senderCpu;
            frames += run.framesShown;
            unread += run.unreadStamps;
        }
        std::printf("\n%s\n", Name(s).c_str());
        std::printf("  offer to first frame, peer connection alone:  %s\n",
                    peerOnly.Text("ms").c_str());
        peerSteps.Print();
        std::printf("  offer to first frame, view with signaling:    %s\n",
                    viewFirst.Text("ms").c_str());
        viewSteps.Print();
        if (wall > 0) {
            std::printf(
                "  receiver CPU over %.1f s: %.3f s = %.1f %% of one core; %.1f frames/s "
                "shown\n",
                wall, receiver, 100.0 * receiver / wall, static_cast<double>(frames) / wall);
            std::printf("  sender process CPU (whole life, for comparison): %.3f s\n", sender);
        }
        std::printf("  glass to glass (capture to texture):          %s; unreadable stamps %llu\n",
                    latency.Text("ms").c_str(), static_cast<unsigned long long>(unread));
        if (lossSeconds > 0) {
            LossRun loss;
            loss.seconds = lossSeconds;
            PeerOnlyOfferToFrame(s, nullptr, kLinkLoss, &loss);
            std::printf(
                "  %.0f %% of RTP packets lost on the link for %.0f s: %llu dropped, %llu "
                "retransmitted on NACK, %lld still missing at the receiver (of %llu received); "
                "%.1f frames/s shown\n",
                100.0 * kLinkLoss, lossSeconds, static_cast<unsigned long long>(loss.dropped),
                static_cast<unsigned long long>(loss.retransmitted),
                static_cast<long long>(loss.lost), static_cast<unsigned long long>(loss.received),
                static_cast<double>(loss.framesShown) / lossSeconds);
        }
        std::fflush(stdout);
    }
    return 0;
}
