#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A failure reported by the system for a socket; what() carries the system's text.
class SocketError : public std::runtime_error {
  public:
    SocketError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    // errno of the failing call; 0 when the socket was closed under the caller.
    int Code() const { return code_; }

  private:
    int code_;
};

struct IpEndPoint {
    std::string address;  // dotted decimal
    std::uint16_t port = 0;

    std::string ToString() const { return address + ":" + std::to_string(port); }
    bool operator==(const IpEndPoint&) const = default;
};

// Dotted-decimal IPv4 text to an address (inet_pton: no names, no DNS).
std::optional<in_addr> ParseIPv4(std::string_view text);
std::string FormatIPv4(in_addr address);

// One IPv4 UDP socket. Receive may block in one thread while others send or close:
// Close wakes a blocked receive at once and releases the descriptor only after
// every call inside it has left. Every call after Close throws "socket closed".
class UdpSocket {
  public:
    static constexpr std::size_t kMaxDatagram = 65536;

    struct Received {
        std::size_t size = 0;
        IpEndPoint from;
    };
    struct Datagram {
        std::vector<std::uint8_t> data;
        IpEndPoint from;
    };

    UdpSocket();  // throws SocketError
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Options; set them before Bind.
    void SetReuseAddress(bool enable);
    void SetBroadcast(bool enable);

    // Any local address; port 0 picks an ephemeral port.
    void Bind(std::uint16_t port);
    // A given local address; a text that is no IPv4 address throws std::invalid_argument.
    void Bind(std::string_view address, std::uint16_t port);
    std::uint16_t LocalPort() const;
    IpEndPoint LocalEndPoint() const;

    // Joins a group on the default interface. A text that is no IPv4 address throws
    // std::invalid_argument; a refusal of the system (no multicast address, no route)
    // throws SocketError.
    void JoinMulticastGroup(std::string_view groupAddress);

    // One datagram; returns the bytes sent. Bad address text: std::invalid_argument.
    std::size_t SendTo(std::span<const std::uint8_t> bytes, std::string_view address,
                       std::uint16_t port);
    std::size_t SendTo(std::span<const std::uint8_t> bytes, const IpEndPoint& to) {
        return SendTo(bytes, to.address, to.port);
    }

    // Blocks until one whole datagram arrives. A datagram larger than the buffer is
    // consumed and reported as a SocketError, never handed out cut short.
    Received Receive(std::span<std::uint8_t> buffer);
    Datagram Receive();  // with a buffer of kMaxDatagram bytes
    // The datagram waiting now, if any, without blocking. Unlike Available(), this
    // also sees an empty datagram.
    std::optional<Datagram> TryReceive();

    // Bytes waiting, without blocking (on Linux: the size of the next datagram).
    std::size_t Available() const;

    void Close();
    bool IsClosed() const;

  private:
    class Use;

    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable int inUse_ = 0;
    bool closed_ = false;
    int fd_ = -1;
    int wakeFd_ = -1;
};

}  // namespace engine
