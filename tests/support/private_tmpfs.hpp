#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace teleop::testing {

// Mounts a tmpfs at `at` in a mount namespace of this thread's own (the threads it starts
// see it too), so nothing stays mounted if the test dies; "" or why it cannot (not root).
inline std::string MountPrivateTmpfs(const std::filesystem::path& at, const char* options) {
    const auto failed = [](const char* step) {
        return std::string(step) + ": " + std::strerror(errno);
    };
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("make / private");
    std::filesystem::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return failed("mount tmpfs");
    return "";
}

}  // namespace teleop::testing
