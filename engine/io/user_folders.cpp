#include "engine/io/user_folders.hpp"

#include <cstdlib>

namespace engine {

namespace {

std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

}  // namespace

std::filesystem::path AppFolder(const char* variable, const char* underHome, std::string* problem) {
    std::filesystem::path base = AbsoluteFromEnvironment(variable);
    if (base.empty()) {
        const std::filesystem::path home = AbsoluteFromEnvironment("HOME");
        if (home.empty()) {
            if (problem != nullptr)
                *problem =
                    std::string("neither ") + variable + " nor HOME names an absolute folder";
            return {};
        }
        base = home / underHome;
    }
    return base / "teleop-operator";
}

}  // namespace engine
