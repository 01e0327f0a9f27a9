#pragma once

#include <span>
#include <string>
#include <vector>

// The test programs' own main puts each program in a network namespace of its own before
// any test runs: a developer's app and robot beside the tests hold the fixed ports on the
// host, and the tests bind those very ports. Child processes started by tests inherit it.
namespace teleop::testing {

// UDP ports the app and a robot hold: discovery, the camera announcements, the data link.
std::span<const int> FixedPorts();

// Moves the calling process into a fresh network namespace: loopback up with multicast
// routed to it, the host's ping sysctls carried over. Call it before any thread starts.
// Empty on success, else why the namespace could not be made.
std::string EnterPrivateNetwork();

// Brings this namespace's `lo` up, with the multicast flag and 224.0.0.0/4 routed to it when
// asked: a fresh namespace has lo down and no routes. Empty on success, else why not.
std::string BringUpLoopback(bool multicast);

// An fd of the network namespace the program started in, or -1 when it never left it.
int StartingNetwork();

// Those of `ports` that a UDP socket cannot bind on every address here.
std::vector<int> TakenPorts(std::span<const int> ports);

// The one line for stderr when the tests share the host's ports and some are taken.
std::string TakenPortsLine(const std::vector<int>& taken, const std::string& whyNoNamespace);

}  // namespace teleop::testing
