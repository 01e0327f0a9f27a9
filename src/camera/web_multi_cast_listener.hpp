#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/thread/background_thread.hpp"

namespace teleop {

// Joins multicast groups, one socket and thread each, and logs every text received.
// Started only through start(); stopped when disabled.
class WebMultiCastListener : public engine::Behaviour {
  public:
    WebMultiCastListener();
    // `lineClock` times the limit on the lines each sender's datagrams cause (tests).
    explicit WebMultiCastListener(engine::LogRateLimiter::Clock lineClock);
    ~WebMultiCastListener() override;

    std::vector<std::string> multicastAddresses{"239.255.0.1", "239.255.0.2", "239.255.0.3"};
    std::vector<int> ports{50000, 50001, 50002};

    std::vector<std::shared_ptr<engine::UdpSocket>> udpClients;
    std::vector<engine::BackgroundThread> receiveThreads;
    // Co-owned by the receive threads.
    std::shared_ptr<std::atomic<bool>> isListening = std::make_shared<std::atomic<bool>>(false);

    void start();
    void OnDisable() override;

  private:
    void StartListening();
    void StopListening();
    static void ReceiveData(std::shared_ptr<engine::UdpSocket> socket, std::string address,
                            int port, std::shared_ptr<std::atomic<bool>> isListening,
                            std::shared_ptr<engine::LogRateLimiter> lines);
    static void ProcessReceivedMessage(const std::string& message, const std::string& address,
                                       int port);

    // Any host can send to the groups: the lines are limited per sender, for all groups
    // together. Co-owned by the receive threads.
    std::shared_ptr<engine::LogRateLimiter> lines_;
};

}  // namespace teleop
