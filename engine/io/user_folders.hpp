#pragma once

#include <filesystem>
#include <string>

namespace engine {

// The app's own folder of one kind under the base-directory convention: $<variable>, else
// $HOME/<underHome>, each followed by "teleop-operator". Relative values are ignored, as
// the convention asks (a relative one would land under whatever folder the app started
// in). Empty, with `problem` set when given, where neither names an absolute folder.
std::filesystem::path AppFolder(const char* variable, const char* underHome,
                                std::string* problem = nullptr);

}  // namespace engine
