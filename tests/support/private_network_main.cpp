/*
 * Moves the test program into its own network namespace and then hands over to GoogleTest.
 * EnterPrivateNetwork reports errors as text, and startingNetwork tells main how far it got: -1
 * means the namespace was not made, while a descriptor alongside an error means it was made but
 * not set up, and main goes back through that descriptor. When the program ends up on the network
 * it started in, the fixed ports are probed and the taken ones named on stderr before the tests
 * run.
 */
#include "private_network_main.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace teleop::testing {
namespace {

constexpr std::array<int, 13> kFixedPorts = {8443,  10030, 10031, 10032, 10033, 10034, 10035,
                                             10036, 10037, 10038, 10039, 10040, 12345};

int startingNetwork = -1;

// Gives an empty string when the file cannot be read, which EnterPrivateNetwork takes as nothing
// to carry over.
std::string ReadLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string WriteLine(const char* path, const std::string& line) {
    std::ofstream file(path);
    file << line;
    // The text is buffered, so a value the kernel refuses may show up as a stream error only when
    // close flushes it; the stream is therefore tested afterwards.
    file.close();
    return file ? "" : std::string("cannot write ") + path;
}

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::string BringUpLoopback(bool multicast) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failure("socket");
    std::string failure;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) failure = Failure("SIOCGIFFLAGS");
    if (failure.empty()) {
        // Adds to the flags just read, because SIOCSIFFLAGS sets them as a whole and would
        // otherwise clear the ones already there.
        request.ifr_flags =
            static_cast<short>(request.ifr_flags | IFF_UP | (multicast ? IFF_MULTICAST : 0));
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = Failure("SIOCSIFFLAGS");
    }
    if (failure.empty() && multicast) {
        rtentry route{};
        auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        destination->sin_family = AF_INET;
        destination->sin_addr.s_addr = htonl(0xE0000000);  // 224.0.0.0
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        mask->sin_addr.s_addr = htonl(0xF0000000);  // /4
        route.rt_flags = RTF_UP;
        // rt_dev is a non-const char pointer, so the name sits in a writable array that lives
        // until the ioctl is done.
        char device[] = "lo";
        route.rt_dev = device;
        if (::ioctl(fd, SIOCADDRT, &route) != 0) failure = Failure("SIOCADDRT");
    }
    ::close(fd);
    return failure;
}

std::span<const int> FixedPorts() {
    return kFixedPorts;
}

std::string EnterPrivateNetwork() {
    // A new namespace starts from the kernel's defaults: the tests see the host's own.
    const char* const sysctls[] = {"/proc/sys/net/ipv4/ping_group_range",
                                   "/proc/sys/net/ipv4/icmp_echo_ignore_all"};
    std::vector<std::string> hostValues;
    // These paths show the values of the caller's current namespace, so they are read before
    // unshare.
    for (const char* path : sysctls) hostValues.push_back(ReadLine(path));
    // Also opened before unshare: afterwards the same path names the new namespace, and the old
    // one could not be reached through it.
    const int starting = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (starting < 0) return Failure("open /proc/self/ns/net");
    if (::unshare(CLONE_NEWNET) != 0) {
        // The text is built before close, which may change errno.
        const std::string failure = Failure("unshare(CLONE_NEWNET)");
        ::close(starting);
        return failure;
    }
    // Stored before the set-up steps, so that main can return to the starting network if one of
    // them fails.
    startingNetwork = starting;
    std::string failure = BringUpLoopback(true);
    for (std::size_t i = 0; failure.empty() && i < std::size(sysctls); ++i) {
        if (!hostValues[i].empty()) failure = WriteLine(sysctls[i], hostValues[i]);
    }
    return failure;
}

int StartingNetwork() {
    return startingNetwork;
}

std::vector<int> TakenPorts(std::span<const int> ports) {
    std::vector<int> taken;
    for (const int port : ports) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // A bind that fails for another reason, such as a missing permission, does not count as
        // taken. The socket is closed straight after, so a free port stays free for the tests.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno == EADDRINUSE) {
            taken.push_back(port);
        }
        ::close(fd);
    }
    return taken;
}

std::string TakenPortsLine(const std::vector<int>& taken, const std::string& whyNoNamespace) {
    std::string ports;
    for (const int port : taken) ports += (ports.empty() ? "" : ", ") + std::to_string(port);
    return "tests: UDP port" + std::string(taken.size() == 1 ? " " : "s ") + ports +
           (taken.size() == 1 ? " is" : " are") +
           " taken on this host (an app or robot running?) and the tests cannot bind " +
           (taken.size() == 1 ? "it" : "them") + ": no network namespace of their own (" +
           whyNoNamespace + ")";
}

}  // namespace teleop::testing

int main(int argc, char** argv) {
    // First, before any thread: a thread started earlier would stay on the host's network.
    std::string failure = teleop::testing::EnterPrivateNetwork();
    if (!failure.empty() && teleop::testing::StartingNetwork() >= 0) {
        // Made but not usable: the tests run on the host's network as without one.
        if (::setns(teleop::testing::StartingNetwork(), CLONE_NEWNET) != 0) {
            std::fprintf(stderr,
                         "tests: the private network namespace cannot be set up (%s), nor left: "
                         "%s\n",
                         failure.c_str(), std::strerror(errno));
            return 1;
        }
        ::close(teleop::testing::StartingNetwork());
        // With the fd closed, -1 makes StartingNetwork report that the program is on the network
        // it started in.
        teleop::testing::startingNetwork = -1;
        failure = "its set-up failed: " + failure;
    }
    if (!failure.empty()) {
        const auto taken = teleop::testing::TakenPorts(teleop::testing::FixedPorts());
        if (!taken.empty()) {
            std::fprintf(stderr, "%s\n", teleop::testing::TakenPortsLine(taken, failure).c_str());
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
