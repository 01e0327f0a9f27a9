/*
 * Small file helpers that report trouble through return values or pass over it.
 */
#include "engine/io/file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/io/log_limits.hpp"

namespace engine {

namespace fs = std::filesystem;

// Returns 0 or an errno value. Where renameat2 or its flag isn't supported, link takes over: it
// too fails with EEXIST if `to` exists.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void RemoveStaleTemporaries(const fs::path& folder,
                            const std::function<bool(std::string_view name)>& isTemporary,
                            std::chrono::seconds age) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error), end;
         !error && entry != end; entry.increment(error)) {
        if (!isTemporary(entry->path().filename().native())) continue;
        std::error_code code;
        // symlink_status doesn't follow links, so a symlink with a matching name is left alone.
        if (!fs::is_regular_file(entry->symlink_status(code))) continue;
        const auto modified = entry->last_write_time(code);
        // Strictly older: with an age of 60 s, a file of exactly 60 s stays. Failures here skip
        // only this file.
        if (!code && now - modified > age) fs::remove(entry->path(), code);
    }
}

std::string ShownPath(const fs::path& path) {
    return EscapeControl(path.native());
}

}  // namespace engine
