#include "camera/web_multi_cast_listener.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"

namespace teleop {

WebMultiCastListener::WebMultiCastListener()
    : WebMultiCastListener(engine::LogRateLimiter::Clock{}) {}

WebMultiCastListener::WebMultiCastListener(engine::LogRateLimiter::Clock lineClock)
    : lines_(std::make_shared<engine::LogRateLimiter>("[WebMultiCastListener]", 20, 256,
                                                      std::move(lineClock))) {}

WebMultiCastListener::~WebMultiCastListener() {
    StopListening();
}

void WebMultiCastListener::start() {
    StartListening();
}

void WebMultiCastListener::OnDisable() {
    StopListening();
}

void WebMultiCastListener::StartListening() {
    if (isListening->load()) return;
    isListening->store(true);
    // Entries without a partner in the other list are left out.
    const std::size_t pairs = std::min(multicastAddresses.size(), ports.size());
    if (multicastAddresses.size() != ports.size()) {
        engine::Log::Error(
            "Error starting multicast listener: {0} addresses but {1} ports; {2} pairs are used",
            multicastAddresses.size(), ports.size(), pairs);
    }
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string address = multicastAddresses[i];
        const int port = ports[i];
        std::shared_ptr<engine::UdpSocket> socket;
        try {
            if (port < 0 || port > 65535)
                throw std::out_of_range("port " + std::to_string(port) + " is out of range");
            socket = std::make_shared<engine::UdpSocket>();
            socket->SetReuseAddress(true);
            socket->Bind(static_cast<std::uint16_t>(port));
            socket->JoinMulticastGroup(address);
            udpClients.push_back(socket);
            receiveThreads.push_back(engine::BackgroundThread::Start(
                "Multicast" + std::to_string(port), engine::ThreadPriority::Normal,
                [socket, address, port, listening = isListening, lines = lines_] {
                    ReceiveData(socket, address, port, listening, lines);
                }));
            engine::Log::Info("Started listening for multicast on {0}:{1}", address, port);
        } catch (const engine::SocketError& error) {
            engine::Log::Warning("Failed to start listener on {0}:{1}. Error: {2}", address, port,
                                 error.what());
            if (socket) socket->Close();
        } catch (const std::exception& error) {
            engine::Log::Error("Error starting multicast listener on {0}:{1}: {2}", address, port,
                               error.what());
            if (socket) socket->Close();
        }
    }
}

void WebMultiCastListener::StopListening() {
    if (!isListening->load()) return;
    isListening->store(false);
    // Close wakes every blocked receive, so the joins below cannot hang.
    for (const auto& socket : udpClients) socket->Close();
    for (auto& thread : receiveThreads) thread.Join();
    receiveThreads.clear();
    udpClients.clear();
    engine::Log::Info("Stopped all multicast listeners");
}

void WebMultiCastListener::ReceiveData(std::shared_ptr<engine::UdpSocket> socket,
                                       std::string address, int port,
                                       std::shared_ptr<std::atomic<bool>> isListening,
                                       std::shared_ptr<engine::LogRateLimiter> lines) {
    std::vector<std::uint8_t> buffer(engine::UdpSocket::kMaxDatagram);
    while (isListening->load()) {
        try {
            const auto received = socket->Receive(buffer);
            // A suppressed line needs no decoding either.
            if (!lines->Allow(received.from.address)) continue;
            const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                                         received.size);
            ProcessReceivedMessage(engine::json::ReplaceInvalidUtf8(bytes), address, port);
        } catch (const engine::SocketError& error) {
            if (!isListening->load()) return;
            if (lines->Allow()) {
                engine::Log::Warning("Socket error on {0}:{1}: {2}", address, port, error.what());
            }
        } catch (const std::exception& error) {
            if (!isListening->load()) return;
            if (lines->Allow()) {
                engine::Log::Error("Error receiving multicast data on {0}:{1}: {2}", address, port,
                                   error.what());
            }
        }
    }
}

void WebMultiCastListener::ProcessReceivedMessage(const std::string& message,
                                                  const std::string& address, int port) {
    engine::Log::Info("Received multicast message on {0}:{1}: {2}", address, port,
                      engine::QuoteBounded(message));
}

}  // namespace teleop
