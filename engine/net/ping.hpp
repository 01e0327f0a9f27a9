#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/net/udp_socket.hpp"  // SocketError

namespace engine {

// One ICMP echo of an IPv4 address, answered in the background. Poll isDone();
// time() is then the round trip in whole milliseconds, or negative when the echo
// failed or timed out. Creation throws: std::invalid_argument for a text that is no
// IPv4 address, SocketError when this process may open no ICMP socket (an
// unprivileged datagram socket is tried first, then a raw one). Release() (or the
// destructor) ends the background wait at once and frees its thread and socket.
class Ping {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    explicit Ping(std::string_view address, std::chrono::milliseconds timeout = kDefaultTimeout);
    ~Ping();
    Ping(const Ping&) = delete;
    Ping& operator=(const Ping&) = delete;

    enum class SocketKind { Datagram, Raw };
    SocketKind socketKind() const { return raw_ ? SocketKind::Raw : SocketKind::Datagram; }

    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // -1 until done, and after a failure.
    int time() const { return isDone() ? timeMs_ : -1; }
    const std::string& address() const { return address_; }
    // Why a done ping failed; empty on success and while pending.
    std::string error() const;

    void Release();

  private:
    void Wait(std::chrono::steady_clock::time_point sentAt);
    void Finish(int timeMs, std::string error);

    std::string address_;
    in_addr target_{};
    std::chrono::milliseconds timeout_;
    bool raw_ = false;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint64_t nonce_ = 0;
    int fd_ = -1;
    int wakeFd_ = -1;

    std::atomic<bool> done_{false};
    int timeMs_ = -1;  // written once before done_ is released
    mutable std::mutex errorMutex_;
    std::string error_;
    std::mutex releaseMutex_;
    std::thread waiter_;
};

}  // namespace engine
