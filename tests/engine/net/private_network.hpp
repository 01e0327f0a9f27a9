#pragma once

// Runs a test body on a thread of its own inside a fresh network namespace, where
// only a loopback interface exists: nothing sent there can leave the machine, and
// the namespace's sysctls and routes are its own. Needs CAP_SYS_ADMIN (root).

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "private_network_main.hpp"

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
        std::string failure;
        if (loopbackUp || multicastOnLoopback)
            failure = teleop::testing::BringUpLoopback(multicastOnLoopback);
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
