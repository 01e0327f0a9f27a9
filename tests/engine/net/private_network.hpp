#pragma once

// Runs a test body on a thread of its own inside a fresh network namespace, where
// only a loopback interface exists: nothing sent there can leave the machine, and
// the namespace's sysctls and routes are its own. Needs CAP_SYS_ADMIN (root).

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace engine::testing {

struct PrivateNetwork {
    bool loopbackUp = true;
    bool multicastOnLoopback = false;  // multicast flag on lo and 224.0.0.0/4 routed to it
    bool ignoreEchoRequests = false;   // the namespace answers no ping
    bool allowDatagramPing = false;    // unprivileged ICMP datagram sockets for every group

    // Empty on success, else why the namespace could not be made.
    std::string Run(const std::function<void()>& body) const {
        std::string failure;
        std::thread runner([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
                return;
            }
            failure = Prepare();
            if (failure.empty()) body();
        });
        runner.join();
        return failure;
    }

  private:
    std::string Prepare() const {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("socket: ") + std::strerror(errno);
        std::string failure;
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) failure = "SIOCGIFFLAGS";
        if (failure.empty() && (loopbackUp || multicastOnLoopback)) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP |
                                                   (multicastOnLoopback ? IFF_MULTICAST : 0));
            if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = "SIOCSIFFLAGS";
        }
        if (failure.empty() && multicastOnLoopback) {
            rtentry route{};
            auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
            destination->sin_family = AF_INET;
            destination->sin_addr.s_addr = htonl(0xE0000000);  // 224.0.0.0
            auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
            mask->sin_family = AF_INET;
            mask->sin_addr.s_addr = htonl(0xF0000000);  // /4
            route.rt_flags = RTF_UP;
            char device[] = "lo";
            route.rt_dev = device;
            if (::ioctl(fd, SIOCADDRT, &route) != 0) failure = "SIOCADDRT";
        }
        if (!failure.empty()) failure += std::string(": ") + std::strerror(errno);
        ::close(fd);
        if (failure.empty() && ignoreEchoRequests) {
            // Network sysctls resolve against the calling thread's namespace.
            std::ofstream sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all");
            sysctl << "1";
            sysctl.close();
            if (!sysctl) failure = "cannot write icmp_echo_ignore_all";
        }
        if (failure.empty() && allowDatagramPing) {
            std::ofstream sysctl("/proc/sys/net/ipv4/ping_group_range");
            sysctl << "0 2147483647";
            sysctl.close();
            if (!sysctl) failure = "cannot write ping_group_range";
        }
        return failure;
    }
};

inline std::string HostIgnoresEchoRequests() {
    std::ifstream sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    std::string value;
    sysctl >> value;
    return value;
}

inline std::string HostPingGroupRange() {
    std::ifstream sysctl("/proc/sys/net/ipv4/ping_group_range");
    std::string line;
    std::getline(sysctl, line);
    return line;
}

}  // namespace engine::testing
