#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Gives the file at `from` the name `to` unless something already has that name: 0, or the
// errno (EEXIST when the name is taken). Where the file system has no such rename, a hard
// link, which refuses an existing name as well, and then the removal of `from`.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the regular files in `folder` (never links or folders) whose names `isTemporary`
// accepts and that are older than `age`: what a write cut short (a kill, a disk that stopped
// answering until quit) left behind. A younger one may be another instance's write.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view name)>& isTemporary,
                            std::chrono::seconds age = std::chrono::hours(1));

// A path for a line of the log or the terminal, escaped: it comes from the environment, the
// command line or a link (a home folder in a legacy encoding, a control character).
std::string ShownPath(const std::filesystem::path& path);

}  // namespace engine
