#include "engine/net/ping.hpp"

#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/net/udp_socket.hpp"

namespace engine {

namespace {

// From <linux/icmp.h>, which clashes with <netinet/ip_icmp.h>.
constexpr int kIcmpFilter = 1;  // ICMP_FILTER: a bit set drops that ICMP type

constexpr std::size_t kHeaderSize = 8;  // type, code, checksum, identifier, sequence
constexpr std::size_t kPacketSize = kHeaderSize + sizeof(std::uint64_t);

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
    if (size % 2 != 0) sum += data[size - 1] << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t GetU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint64_t RandomNumber() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return generator();
}

}  // namespace

Ping::Ping(std::string_view address, std::chrono::milliseconds timeout)
    : address_(address), timeout_(timeout) {
    const auto target = ParseIPv4(address);
    if (!target) throw std::invalid_argument("not an IPv4 address: \"" + address_ + "\"");
    target_ = *target;

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
        const int datagramError = errno;
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            const int rawError = errno;
            throw SocketError(std::string("no ICMP socket available: datagram socket: ") +
                                  std::strerror(datagramError) +
                                  " (see net.ipv4.ping_group_range)" +
                                  ", raw socket: " + std::strerror(rawError),
                              rawError);
        }
        raw_ = true;
        // A raw socket sees every ICMP packet of the host; keep only echo replies.
        const std::uint32_t dropped = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(fd_, SOL_RAW, kIcmpFilter, &dropped, sizeof dropped);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int code = errno;
        ::close(fd_);
        throw SocketError(std::string("eventfd: ") + std::strerror(code), code);
    }

    const std::uint64_t random = RandomNumber();
    identifier_ = static_cast<std::uint16_t>(random);
    sequence_ = static_cast<std::uint16_t>(random >> 16);
    nonce_ = RandomNumber();

    std::array<std::uint8_t, kPacketSize> packet{};
    packet[0] = ICMP_ECHO;
    PutU16(&packet[4], identifier_);  // a datagram socket replaces it with its own
    PutU16(&packet[6], sequence_);
    std::memcpy(&packet[kHeaderSize], &nonce_, sizeof nonce_);
    PutU16(&packet[2],
           Checksum(packet.data(), packet.size()));  // the kernel's, on datagram sockets

    const sockaddr_in remote{AF_INET, 0, target_, {}};
    const auto sentAt = std::chrono::steady_clock::now();
    if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                 sizeof remote) < 0) {
        Finish(-1, std::string("sendto: ") + std::strerror(errno));
        return;
    }
    waiter_ = std::thread([this, sentAt] { Wait(sentAt); });
}

Ping::~Ping() {
    Release();
}

void Ping::Wait(std::chrono::steady_clock::time_point sentAt) {
    const auto deadline = sentAt + timeout_;
    std::array<std::uint8_t, 1500> buffer{};
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Finish(-1, "timed out");
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Finish(-1, std::string("poll: ") + std::strerror(errno));
        }
        if (waits[1].revents != 0) return Finish(-1, "released");
        if (waits[0].revents == 0) continue;

        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        const auto arrivedAt = std::chrono::steady_clock::now();
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return Finish(-1, std::string("recvfrom: ") + std::strerror(errno));
        }
        if (from.sin_addr.s_addr != target_.s_addr) continue;

        const std::uint8_t* icmp = buffer.data();
        std::size_t size = static_cast<std::size_t>(got);
        if (raw_) {  // raw sockets hand over the IP header too
            if (size < 20) continue;
            const std::size_t ipHeader = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
            if (ipHeader < 20 || size < ipHeader) continue;
            icmp += ipHeader;
            size -= ipHeader;
        }
        if (size < kPacketSize || icmp[0] != ICMP_ECHOREPLY) continue;
        // The kernel rewrites the identifier of datagram sockets and filters by it itself.
        if (raw_ && GetU16(&icmp[4]) != identifier_) continue;
        if (GetU16(&icmp[6]) != sequence_) continue;
        std::uint64_t nonce = 0;
        std::memcpy(&nonce, &icmp[kHeaderSize], sizeof nonce);
        if (nonce != nonce_) continue;

        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(arrivedAt - sentAt);
        return Finish(static_cast<int>(elapsed.count()), {});
    }
}

void Ping::Finish(int timeMs, std::string error) {
    {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(error);
    }
    timeMs_ = timeMs;
    done_.store(true, std::memory_order_release);
}

std::string Ping::error() const {
    if (!isDone()) return {};
    std::lock_guard lock(errorMutex_);
    return error_;
}

void Ping::Release() {
    std::lock_guard lock(releaseMutex_);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    if (waiter_.joinable()) waiter_.join();
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    if (!isDone()) Finish(-1, "released");
}

}  // namespace engine
