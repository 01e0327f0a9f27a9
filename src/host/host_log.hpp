#pragma once

#include <string>

namespace teleop::host {

struct HostLog {
    std::string path;     // the log file in use; empty when the log goes to stderr
    std::string problem;  // why the wanted file is not used (one line); empty when it is
    bool ok = true;       // false: the requested file cannot be used and nothing was changed
};

// The log file (the link alone writes some hundreds of lines a second), rotated and
// compressed within a disk budget shared by the runs in its folder: the requested path,
// else a file of this run's own beside DefaultLogPath(). When the default file cannot be
// used the log goes to stderr instead, at the terminal's level.
HostLog ConfigureHostLog(const std::string& requestedPath, bool mirrorToStderr);

// What the terminal is told at the start about the log, one line: where it is, or why it
// is not in a file. The path comes from the environment or the command line (a home
// folder in a legacy encoding, a control character in a variable): it is escaped, so the
// line is UTF-8 and cannot drive the terminal.
std::string StartText(const HostLog& log);

// $XDG_STATE_HOME/teleop-operator/teleop-operator.log, else the same under
// ~/.local/state; empty (with `problem` set) when neither folder is known. Each run
// writes teleop-operator-<start>-<pid>.log there.
std::string DefaultLogPath(std::string* problem = nullptr);

}  // namespace teleop::host
