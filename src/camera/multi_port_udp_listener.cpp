#include "camera/multi_port_udp_listener.hpp"

#include <chrono>
#include <cstdint>
#include <exception>

#include "camera/shared_data_manager.hpp"
#include "engine/io/log.hpp"
#include "protos/tarnel_vr_events.pb.h"

namespace teleop {

namespace {

bool IsPortText(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// The host of "ws://" + sender + text stays the sender: the text is empty, or starts with
// ":" + a port (then ends or goes on with "/"), or with "/"; and nothing in it can start a
// user part, a second authority or a new line.
bool KeepsSenderAsHost(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '@' || c == '\\' || byte <= 0x20 || byte == 0x7F) return false;
    }
    if (text.empty() || text.front() == '/') return true;
    if (text.front() != ':') return false;
    const std::size_t slash = text.find('/');
    return IsPortText(
        text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
}

}  // namespace

MultiPortUdpListener::MultiPortUdpListener()
    : MultiPortUdpListener(engine::LogRateLimiter::Clock{}) {}

MultiPortUdpListener::MultiPortUdpListener(engine::LogRateLimiter::Clock lineClock)
    : lines_(std::make_shared<engine::LogRateLimiter>("[tovin]", 20, 256, std::move(lineClock))) {}

MultiPortUdpListener::~MultiPortUdpListener() {
    Stop();
}

void MultiPortUdpListener::Awake() {
    InitializeUdpClients();
}

void MultiPortUdpListener::OnDisable() {
    Stop();
}

std::string MultiPortUdpListener::BuildSignalingUrl(std::string_view senderAddress,
                                                    std::string_view announcedText) {
    if (!KeepsSenderAsHost(announcedText)) return {};
    std::string url = "ws://";
    url += senderAddress;
    url += announcedText;
    return url;
}

void MultiPortUdpListener::InitializeUdpClients() {
    for (const int port : ports) {
        std::shared_ptr<engine::UdpSocket> socket;
        try {
            socket = std::make_shared<engine::UdpSocket>();
            socket->Bind(static_cast<std::uint16_t>(port));
        } catch (const engine::SocketError& error) {
            // Most often another instance holds the port: the operator must know why no
            // camera may show.
            engine::Log::Alert("[tovin] Failed to initialize UDP client on port {0}: {1}", port,
                               error.what());
            if (socket) socket->Close();
            continue;
        }
        udpClients.push_back(socket);
        engine::Log::Info("[tovin] Listening for UDP messages on port {0}", port);
        receiveThreads.push_back(engine::BackgroundThread::Start(
            "UdpListen" + std::to_string(port), engine::ThreadPriority::Normal,
            [socket, port, running = isRunning, lines = lines_] {
                ReceiveData(socket, port, running, lines);
            }));
    }
}

void MultiPortUdpListener::Stop() {
    if (stopped_) return;
    stopped_ = true;
    isRunning->store(false);
    // Close wakes every blocked receive; the threads then find isRunning false.
    for (const auto& socket : udpClients) socket->Close();
    for (auto& thread : receiveThreads) thread.JoinFor(std::chrono::milliseconds(kJoinLimitMs));
}

void MultiPortUdpListener::ReceiveData(std::shared_ptr<engine::UdpSocket> socket, int port,
                                       std::shared_ptr<std::atomic<bool>> isRunning,
                                       std::shared_ptr<engine::LogRateLimiter> lines) {
    std::vector<std::uint8_t> buffer(engine::UdpSocket::kMaxDatagram);
    while (isRunning->load()) {
        engine::UdpSocket::Received received;
        try {
            received = socket->Receive(buffer);
        } catch (const engine::SocketError& error) {
            if (!isRunning->load()) return;
            if (lines->Allow()) {
                engine::Log::Error("[tovin] SocketException on port {0}: {1} (error {2})", port,
                                   error.what(), error.Code());
            }
            continue;
        }
        try {
            HandleDatagram(std::span(buffer.data(), received.size), received.from, port, *lines);
        } catch (const std::exception& error) {
            if (lines->Allow(received.from.address)) {
                engine::Log::Error("[tovin] Error handling message on port {0}: {1}", port,
                                   engine::QuoteBounded(error.what()));
            }
        }
    }
}

void MultiPortUdpListener::HandleDatagram(std::span<const std::uint8_t> payload,
                                          const engine::IpEndPoint& from, int port,
                                          engine::LogRateLimiter& lines) {
    const std::string endpoint = from.ToString();
    // Every line below is counted against the sender's share.
    const auto allowed = [&] { return lines.Allow(from.address); };
    if (allowed()) {
        engine::Log::Info("[tovin] Received bytes on port {0} from IP: {1}, Endpoint: {2}", port,
                          from.address, endpoint);
    }

    TarnelVrEvents events;
    if (!events.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
        if (allowed()) {
            engine::Log::Error(
                "[tovin] Failed to parse TarnelVrEvents on port {0}: {1} bytes are not a valid "
                "encoding",
                port, payload.size());
        }
        return;
    }

    const std::string& announced = events.webrtc_signaling_url();
    const std::string url = BuildSignalingUrl(from.address, announced);
    if (url.empty()) {
        if (allowed()) {
            engine::Log::Error(
                "[tovin] Rejected signaling path \"{0}\" on port {1} from {2}: the URL's host "
                "would not be the sender",
                engine::QuoteBounded(announced), port, endpoint);
        }
        return;
    }

    SharedDataManager* holder = SharedDataManager::Instance();
    if (holder == nullptr) {
        if (allowed()) {
            engine::Log::Error("[tovin] No SharedDataManager for the announcement on port {0}",
                               port);
        }
        return;
    }
    holder->SetWebRtcSignalingUrl(url);
    if (events.has_camera_info()) {
        const int width = events.camera_info().width();
        const int height = events.camera_info().height();
        holder->set_camera_info_width(width);
        holder->set_camera_info_height(height);
        if (allowed()) {
            engine::Log::Info("[tovin_quad] CameraInfo: Width={0}, Height={1}", width, height);
        }
    } else if (allowed()) {
        engine::Log::Info("[tovin_quad] CameraInfo is null");
    }
    if (allowed()) {
        engine::Log::Info("[tovin] Received on port {0}: {1} from {2}", port,
                          engine::QuoteBounded(announced), endpoint);
    }
}

}  // namespace teleop
