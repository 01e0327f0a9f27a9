#pragma once

#include <atomic>
#include <cstdio>

#include "host/host_options.hpp"

namespace teleop::host {

class LineReader;
class OperatorConsole;

// The app with the operator console on this terminal: the view is printed after the first
// frame and on `show`; commands are read from standard input between frames (typed, or a
// script piped in), so the frame loop never waits for the operator. Ends on `quit`, on `stop`,
// or after the options' seconds. Returns the exit code.
int RunInteractive(const HostOptions& options, const std::atomic<bool>& stop);

// One frame's turn of the console: runs the lines that arrived and prints what each did
// (after a widget command, that widget's panel); after `wait` the lines stay until its
// time has passed. True once a line was `quit`.
bool ServeConsole(LineReader& input, OperatorConsole& console, std::FILE* out);

// How long quit waits for a snapshot still being written before leaving it behind: a
// healthy disk takes a few tens of ms. Quit's waits (snapshot, settings, log) add up to
// about 2 s at most.
inline constexpr double kSnapshotQuitSeconds = 0.3;

// After the last frame: the result of a snapshot still being written, waited for up to
// kSnapshotQuitSeconds.
void FinishConsole(OperatorConsole& console, std::FILE* out);

}  // namespace teleop::host
