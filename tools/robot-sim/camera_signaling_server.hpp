#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace robot_sim {

// The robot camera's signaling endpoint: a WebSocket server (Boost.Beast) on its own thread
// that takes one connection at a time and expects the text "unity-client" as the first
// message; a connection that starts otherwise is closed with a policy error.
class CameraSignalingServer {
  public:
    static constexpr const char* kHello = "unity-client";

    struct Message {
        bool text = true;
        std::string data;
        double receivedAt = 0.0;  // engine::MonotonicSeconds
    };

    // Port 0 picks a free port.
    explicit CameraSignalingServer(const std::string& address = "127.0.0.1",
                                   std::uint16_t port = 0);
    ~CameraSignalingServer();
    CameraSignalingServer(const CameraSignalingServer&) = delete;
    CameraSignalingServer& operator=(const CameraSignalingServer&) = delete;

    std::uint16_t port() const;

    // Called on the server thread; set them before a client connects.
    std::function<void()> onHello;
    std::function<void(const std::string& text)> onMessage;  // each text after the hello

    // To the current connection, in order; any thread. Dropped when there is none.
    void SendText(std::string text);
    void SendBinary(std::string bytes);
    // Sends a close frame.
    void Close();
    // Fault: each later connection is reset right after its handshake (counted, not kept).
    void ResetAfterHandshake(bool reset);

    // Every message received, the hello included.
    std::vector<Message> Messages() const;
    // Bounded wait for at least `count` messages.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const;
    bool helloReceived() const;
    bool helloRejected() const;
    int connections() const;
    bool connected() const;

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace robot_sim
