#include "private_network_main.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace teleop::testing {
namespace {

// A UDP socket bound to `address`:`port`; -1 with errno when the bind fails.
int BoundSocket(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

// The host holds every fixed port (or an app there already does): the program binds them
// all the same, on its own network.
TEST(TestProgramNetwork, FixedPortsBindWhileTheHostHoldsThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    ASSERT_GE(StartingNetwork(), 0) << "the program runs on the host's network";
    std::vector<int> held;
    std::thread host([&] {
        ASSERT_EQ(::setns(StartingNetwork(), CLONE_NEWNET), 0) << std::strerror(errno);
        for (const int port : FixedPorts()) {
            const int fd = BoundSocket("0.0.0.0", port);
            if (fd >= 0)
                held.push_back(fd);
            else
                EXPECT_EQ(errno, EADDRINUSE) << port;  // taken there by an app already
        }
    });
    host.join();
    for (const int port : FixedPorts()) {
        const int fd = BoundSocket("0.0.0.0", port);
        EXPECT_GE(fd, 0) << port << ": " << std::strerror(errno);
        if (fd >= 0) ::close(fd);
    }
    for (const int fd : held) ::close(fd);
}

// Without a namespace of its own the program names the ports it finds taken.
TEST(TestProgramNetwork, NamesTheTakenPorts) {
    const int held = BoundSocket("127.0.0.1", 0);
    const int released = BoundSocket("127.0.0.1", 0);
    ASSERT_GE(held, 0);
    ASSERT_GE(released, 0);
    const int heldPort = PortOf(held);
    const int freePort = PortOf(released);
    ::close(released);
    const std::vector<int> ports = {heldPort, freePort};
    EXPECT_EQ(TakenPorts(ports), std::vector<int>{heldPort});
    ::close(held);
    EXPECT_EQ(TakenPortsLine({8443}, "unshare(CLONE_NEWNET): Operation not permitted"),
              "tests: UDP port 8443 is taken on this host (an app or robot running?) and the "
              "tests cannot bind it: no network namespace of their own "
              "(unshare(CLONE_NEWNET): Operation not permitted)");
    EXPECT_EQ(TakenPortsLine({10030, 12345}, "no"),
              "tests: UDP ports 10030, 12345 are taken on this host (an app or robot running?) "
              "and the tests cannot bind them: no network namespace of their own (no)");
}

}  // namespace
}  // namespace teleop::testing
