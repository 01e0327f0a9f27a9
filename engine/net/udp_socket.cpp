/*
 * Wraps one UDP descriptor so that threads blocked in it can be woken by a close from another
 * thread. Members that make socket calls, Close aside, first build a Use, which counts them in
 * under mutex_ and throws once closed_ is set. Waiting is done in poll on the socket together with
 * an eventfd, and the reads and sends themselves never block. Close sets closed_, signals the
 * eventfd and waits for the count to drop to zero before it gives the descriptors back. Address
 * text is parsed ahead of the Use, so bad text throws std::invalid_argument even on a closed
 * socket.
 */
#include "engine/net/udp_socket.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace engine {

namespace {

// The error number is passed in rather than read here, since building the message may itself
// change errno.
SocketError SystemError(const char* what, int code) {
    return SocketError(std::string(what) + ": " + std::strerror(code), code);
}

SocketError ClosedError() {
    return SocketError("socket closed", 0);
}

in_addr RequireIPv4(std::string_view text) {
    const auto address = ParseIPv4(text);
    if (!address) throw std::invalid_argument("not an IPv4 address: \"" + std::string(text) + "\"");
    return *address;
}

sockaddr_in MakeAddress(in_addr address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    // Only the port is swapped: the address already comes from inet_pton in network byte order.
    result.sin_port = htons(port);
    return result;
}

}  // namespace

std::optional<in_addr> ParseIPv4(std::string_view text) {
    // inet_pton wants a terminated string; anything longer than "255.255.255.255" is no address.
    if (text.empty() || text.size() > 15 || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string terminated(text);
    in_addr address{};
    if (inet_pton(AF_INET, terminated.c_str(), &address) != 1) return std::nullopt;
    return address;
}

std::string FormatIPv4(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Marks a call as inside the descriptor so Close waits for it before releasing it.
class UdpSocket::Use {
  public:
    // The check and the increment share one lock, so either Close sees this call in the count or
    // this call sees closed_. A throw here skips the destructor, which keeps the count balanced.
    explicit Use(const UdpSocket& socket) : socket_(socket) {
        std::lock_guard lock(socket_.mutex_);
        if (socket_.closed_) throw ClosedError();
        ++socket_.inUse_;
    }
    // Notifying with the mutex still held keeps Close from returning, and the socket from being
    // destroyed, until notify_all is done with idle_.
    ~Use() {
        std::lock_guard lock(socket_.mutex_);
        if (--socket_.inUse_ == 0) socket_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    // Read without the lock: Close changes the descriptors only after the count is zero, so they
    // stay fixed while a Use lives.
    int Fd() const { return socket_.fd_; }
    int WakeFd() const { return socket_.wakeFd_; }

  private:
    const UdpSocket& socket_;
};

UdpSocket::UdpSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw SystemError("socket", errno);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        // Saved before close(), which may overwrite errno. The destructor does not run after a
        // throwing constructor, so the socket has to be closed here.
        const int code = errno;
        ::close(fd_);
        throw SystemError("eventfd", code);
    }
}

UdpSocket::~UdpSocket() {
    Close();
}

void UdpSocket::SetReuseAddress(bool enable) {
    Use use(*this);
    const int value = enable ? 1 : 0;
    if (::setsockopt(use.Fd(), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0)
        throw SystemError("setsockopt(SO_REUSEADDR)", errno);
}

void UdpSocket::SetBroadcast(bool enable) {
    Use use(*this);
    const int value = enable ? 1 : 0;
    if (::setsockopt(use.Fd(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        throw SystemError("setsockopt(SO_BROADCAST)", errno);
}

void UdpSocket::Bind(std::uint16_t port) {
    Bind("0.0.0.0", port);
}

void UdpSocket::Bind(std::string_view address, std::uint16_t port) {
    const sockaddr_in local = MakeAddress(RequireIPv4(address), port);
    Use use(*this);
    if (::bind(use.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw SystemError("bind", errno);
}

// Asks the system instead of remembering the Bind arguments, so after Bind(0) it gives the port
// that was really picked.
IpEndPoint UdpSocket::LocalEndPoint() const {
    Use use(*this);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw SystemError("getsockname", errno);
    return {FormatIPv4(local.sin_addr), ntohs(local.sin_port)};
}

std::uint16_t UdpSocket::LocalPort() const {
    return LocalEndPoint().port;
}

void UdpSocket::JoinMulticastGroup(std::string_view groupAddress) {
    ip_mreq request{};
    request.imr_multiaddr = RequireIPv4(groupAddress);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    Use use(*this);
    if (::setsockopt(use.Fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        throw SystemError("join multicast group", errno);
}

std::size_t UdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::string_view address,
                              std::uint16_t port) {
    const sockaddr_in remote = MakeAddress(RequireIPv4(address), port);
    Use use(*this);
    for (;;) {
        // MSG_DONTWAIT turns a full buffer into EAGAIN; blocking inside sendto would be out of the
        // eventfd's reach.
        const ssize_t sent =
            ::sendto(use.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw SystemError("sendto", errno);
        // A full send buffer: wait for room, but never past a Close.
        pollfd waits[2] = {{use.Fd(), POLLOUT, 0}, {use.WakeFd(), POLLIN, 0}};
        // After an interrupted poll the revents are still zero, so the loop simply tries the send
        // again.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) throw SystemError("poll", errno);
        if (waits[1].revents != 0) throw ClosedError();
    }
}

namespace {

// One non-blocking read; none when nothing is waiting (or another receiver took it).
std::optional<UdpSocket::Received> ReceiveWaiting(int fd, std::span<std::uint8_t> buffer) {
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    // MSG_TRUNC makes the call return the datagram's real length.
    const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&remote), &length);
    if (got < 0) {
        // An interrupted read counts as nothing waiting: Receive goes back to poll, TryReceive
        // returns nullopt.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        throw SystemError("recvfrom", errno);
    }
    // With a 512-byte buffer and a 1500-byte datagram, got is 1500 and this throws. The datagram
    // has already left the queue, so the next receive yields the one after it.
    if (static_cast<std::size_t>(got) > buffer.size())
        throw SocketError("datagram of " + std::to_string(got) +
                              " bytes truncated to a buffer of " + std::to_string(buffer.size()) +
                              " bytes",
                          EMSGSIZE);
    return UdpSocket::Received{static_cast<std::size_t>(got),
                               {FormatIPv4(remote.sin_addr), ntohs(remote.sin_port)}};
}

}  // namespace

UdpSocket::Received UdpSocket::Receive(std::span<std::uint8_t> buffer) {
    Use use(*this);
    for (;;) {
        pollfd waits[2] = {{use.Fd(), POLLIN, 0}, {use.WakeFd(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw SystemError("poll", errno);
        }
        // Tested before the socket, so a close wins over a datagram that is already waiting.
        if (waits[1].revents != 0) throw ClosedError();
        // Other events than POLLIN pass too: on POLLERR, the recvfrom below is what collects the
        // socket's pending error.
        if (waits[0].revents == 0) continue;
        if (auto received = ReceiveWaiting(use.Fd(), buffer)) return *received;
    }
}

UdpSocket::Datagram UdpSocket::Receive() {
    Datagram datagram;
    // Larger than an IPv4 UDP payload can be, so the truncation error does not arise here; the
    // vector is cut to the received size afterwards.
    datagram.data.resize(kMaxDatagram);
    const Received received = Receive(datagram.data);
    datagram.data.resize(received.size);
    datagram.from = received.from;
    return datagram;
}

std::optional<UdpSocket::Datagram> UdpSocket::TryReceive() {
    Use use(*this);
    Datagram datagram;
    datagram.data.resize(kMaxDatagram);
    const auto received = ReceiveWaiting(use.Fd(), datagram.data);
    if (!received) return std::nullopt;
    datagram.data.resize(received->size);
    datagram.from = received->from;
    return datagram;
}

std::size_t UdpSocket::Available() const {
    Use use(*this);
    int waiting = 0;
    if (::ioctl(use.Fd(), FIONREAD, &waiting) != 0) throw SystemError("ioctl(FIONREAD)", errno);
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

void UdpSocket::Close() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    // Set under the lock before the wake-up, so no new Use can enter while the present ones drain.
    closed_ = true;
    // close() alone would not wake a thread blocked on the socket; the eventfd does.
    const std::uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable and wakes all pollers, including one that has
    // entered but not yet reached poll.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    // The wait releases mutex_, which the leaving Use destructors need to lower the count.
    idle_.wait(lock, [this] { return inUse_ == 0; });
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
}

bool UdpSocket::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace engine
