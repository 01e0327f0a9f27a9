#pragma once

#include <atomic>

#include "host/host_options.hpp"

namespace teleop::host {

// The app with the operator console on this terminal: the view is printed at start and
// after each command; commands are read from standard input between frames, so the
// frame loop never waits for the operator. Ends on `quit`, on `stop`, or after the
// options' seconds. Returns the exit code.
int RunInteractive(const HostOptions& options, const std::atomic<bool>& stop);

}  // namespace teleop::host
