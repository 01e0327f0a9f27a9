#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/thread/background_thread.hpp"

namespace teleop {

// Listens for camera announcements on the ports 10030 to 10040, one socket and one thread
// per port, and writes what each says into SharedDataManager. Started once when first
// active; stopped for good when disabled.
class MultiPortUdpListener : public engine::Behaviour {
  public:
    static constexpr int kJoinLimitMs = 100;

    MultiPortUdpListener();
    // `lineClock` times the limit on the lines each sender's datagrams cause (tests).
    explicit MultiPortUdpListener(engine::LogRateLimiter::Clock lineClock);
    ~MultiPortUdpListener() override;

    void Awake() override;
    void OnDisable() override;

    // The signaling URL of an announcement, "ws://" + sender + announced text, or an empty
    // text when the announced text would move the host away from the sender.
    static std::string BuildSignalingUrl(std::string_view senderAddress,
                                         std::string_view announcedText);

    const std::vector<int> ports{10030, 10031, 10032, 10033, 10034, 10035,
                                 10036, 10037, 10038, 10039, 10040};
    std::vector<std::shared_ptr<engine::UdpSocket>> udpClients;
    std::vector<engine::BackgroundThread> receiveThreads;
    // Co-owned by the receive threads, which may outlive the component after a timed join.
    std::shared_ptr<std::atomic<bool>> isRunning = std::make_shared<std::atomic<bool>>(true);

  private:
    void InitializeUdpClients();
    void Stop();
    static void ReceiveData(std::shared_ptr<engine::UdpSocket> socket, int port,
                            std::shared_ptr<std::atomic<bool>> isRunning,
                            std::shared_ptr<engine::LogRateLimiter> lines);
    static void HandleDatagram(std::span<const std::uint8_t> payload,
                               const engine::IpEndPoint& from, int port,
                               engine::LogRateLimiter& lines);

    bool stopped_ = false;
    // Any host can send datagrams as fast as the network carries them: the lines they
    // cause are limited per sender, for all ports together. Co-owned by the threads.
    std::shared_ptr<engine::LogRateLimiter> lines_;
};

}  // namespace teleop
