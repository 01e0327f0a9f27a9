#pragma once
// The log's files on disk. Several instances may share a folder, so nothing here renames,
// truncates or deletes a file another process holds: every file being written (or being
// compressed) is held with an flock, and clean-up only removes files it can lock.
//
// A run writes its first file, then <stem>-<run>.2<ext>, .3, ... (never renamed); each
// file it leaves is compressed to <name>.gz on a thread of its own (the last one by the
// next run that starts there). When the folder holds
// more than the budget, the oldest files go: those of finished runs first, then earlier
// files of running ones, never the first file of a running instance.
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace engine::logfile {

struct Options {
    // uniqueName: the folder and name pattern; each run writes <stem>-<start>-<pid><ext>.
    // Otherwise the file itself: an earlier run's file there moves aside first.
    std::string path;
    bool uniqueName = false;
    std::size_t maxFileBytes = 0;
    std::size_t maxTotalBytes = 0;  // 0: no budget
    bool compress = true;
    // How long the end of the log waits for a compression in progress.
    std::chrono::milliseconds quitWait{400};
};

struct Opened {
    std::shared_ptr<spdlog::sinks::sink> sink;  // none: `problem` says why
    std::string path;                           // the run's first file
    std::string problem;
};

Opened Open(const Options& options);

// Removes what the budget asks (see above), after compressing the files finished runs
// left uncompressed when `compressLeftovers`; returns the number of files removed.
std::size_t CleanUp(const std::string& folder, const std::string& stem, const std::string& ext,
                    std::size_t maxTotalBytes, bool compressLeftovers);

}  // namespace engine::logfile
