#pragma once

#include <string>

namespace teleop::host {

// The log to a file (the link alone writes some hundreds of lines a second): the given
// path, or a new file in the temp folder. Returns the path in use.
std::string ConfigureHostLog(const std::string& requestedPath, bool mirrorToStderr);

}  // namespace teleop::host
