#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class BackgroundThread;

// A WebSocket client over Boost.Beast. The network work runs on an I/O thread of the
// client's own; every completion is handed to the main thread through the poster (by
// default the current World's Post, drained at the start of each frame) and is never called
// once the client is destroyed. Sends may be requested while earlier ones are pending: each
// message leaves as one whole frame, in the order of the requests.
class WebSocketClient {
  public:
    enum class State { None, Connecting, Open, CloseSent, CloseReceived, Closed, Aborted };
    enum class MessageType { Text, Binary, Close };

    struct ReceiveResult {
        MessageType messageType = MessageType::Text;
        std::vector<std::uint8_t> data;  // at most the requested number of bytes
        bool endOfMessage = true;
    };

    using Poster = std::function<void(std::function<void()>)>;
    // An empty error text means success.
    using Done = std::function<void(const std::string& error)>;
    using Received = std::function<void(const std::string& error, ReceiveResult result)>;

    // Without a poster, completions go to World::Current()'s Post (a world must exist).
    explicit WebSocketClient(Poster poster = {});
    // Sends a close frame when open (best effort, bounded), then stops the I/O thread.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // The longest message the peer may send; a longer one fails the receive and the
    // connection (the peer gets the close code for a message too big). Set before connecting.
    void SetMaxMessageBytes(std::size_t maxBytes);
    // "ws://host[:port][/path]" (port 80 by default). Once per client.
    void ConnectAsync(const std::string& url, Done done);
    // Queued behind any pending send.
    void SendAsync(std::string message, MessageType type, Done done);
    // Receives up to maxBytes of the current message, as one piece: a message that fits is
    // returned whole; a longer one is returned in pieces of maxBytes (endOfMessage false on
    // all but the last). A close frame from the peer gives messageType Close.
    void ReceiveAsync(std::size_t maxBytes, Received done);
    // Queued behind any pending send.
    void CloseAsync(Done done);

    // Any thread.
    State state() const;

    // Checks the form of a URL without connecting; empty when usable, else why not.
    static std::string CheckUrl(const std::string& url);
    // The host of a usable URL (an IPv6 address without its brackets); empty when unusable.
    static std::string UrlHost(const std::string& url);

  private:
    struct Core;
    void StartThread();

    std::shared_ptr<Core> core_;
    // Co-owns the core: after a timed-out join it ends on its own.
    std::unique_ptr<BackgroundThread> thread_;
};

const char* ToString(WebSocketClient::State state);

}  // namespace engine
