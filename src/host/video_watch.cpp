/*
 * Reads what the scene's camera view is showing, works out its frame rate, and saves the shown
 * frame as a PNG on a background thread. CurrentVideoFrame gathers the view, texture and arrival
 * time, and SnapshotWriter::Start copies that into a job for the worker. The worker posts its
 * result into a Core shared with the writer, where Take polls for it or Wait blocks for a limited
 * time. Start must succeed before there is a result to collect, and a second Start is refused
 * until the first result has been taken or given up. FrameRateWindow stands apart and works from
 * the samples it is fed.
 */
#include "host/video_watch.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/time.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/material.hpp"
#include "engine/render/png_file.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/rtc/rtc_peer_connection.hpp"
#include "engine/rtc/rtc_video_track.hpp"

namespace teleop::host {
namespace {

namespace fs = std::filesystem;

// "11:52:03.127 (0.02 s ago)": the wall-clock time of a monotonic instant.
std::string ArrivalText(double arrivedAt) {
    // The clamp keeps an arrival slightly ahead of the clock from showing a negative age.
    const double age = std::max(0.0, engine::MonotonicSeconds() - arrivedAt);
    // A monotonic instant has no calendar time, so its age is taken off the wall clock: an age of
    // 0.50 s at 11:52:03.627 gives 11:52:03.127.
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(age));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // std::tm holds whole seconds, so the milliseconds are worked out separately from the same
    // wall time.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()) % 1000;
    return fmt::format("{:%H:%M:%S}.{:03} ({:.2f} s ago)", local, millis.count(), age);
}

// Attempt 0 has no suffix and later ones count from 2, so attempt 1 ends in "-2.png". This keeps
// names apart when snapshots are asked for within the same second.
std::string StampedName(std::time_t when, int attempt) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return attempt == 0
               ? fmt::format("teleop-snapshot-{:%Y%m%d-%H%M%S}.png", local)
               : fmt::format("teleop-snapshot-{:%Y%m%d-%H%M%S}-{}.png", local, attempt + 1);
}

// What a snapshot's worker needs, copied on the frame thread.
struct SnapshotJob {
    std::vector<std::uint8_t> pixels;  // the texture's, rows bottom-up
    int width = 0;
    int height = 0;
    std::string arrival;  // " that arrived at …", or empty
    std::string file;     // empty: a fresh name in `folder`
    fs::path folder;
    std::time_t asked = 0;  // stamps the fresh name
};

// `aiming` hears of the file before it is written.
SnapshotResult WriteSnapshot(const SnapshotJob& job, const PngWriter& writePng,
                             const std::function<void(const fs::path&)>& aiming) {
    SnapshotResult result;
    // Both branches write through this, so the target is announced before the disk is touched, and
    // Wait can name the file if the write hangs. An empty string from the writer means success.
    auto write = [&](const fs::path& path) {
        aiming(path);
        return writePng(path, job.width, job.height, job.pixels, engine::PngRows::BottomUp);
    };
    std::string failure;
    if (!job.file.empty()) {
        result.path = job.file;
        failure = write(result.path);
    } else {
        // A fresh name: a name taken meanwhile is refused by the writer, never replaced.
        bool tried = false;
        for (int attempt = 0; attempt < 100 && !tried; ++attempt) {
            result.path = job.folder / StampedName(job.asked, attempt);
            std::error_code error;
            // symlink_status does not follow links, so a dangling link also counts as a taken
            // name. If the status cannot be read, the name counts as free and the writer reports
            // the trouble.
            if (fs::exists(fs::symlink_status(result.path, error))) continue;
            failure = write(result.path);
            // Ends the search even when the write failed: another name is tried for a taken one,
            // not for a failed write.
            tried = true;
        }
        if (!tried) failure = "no free snapshot name in " + job.folder.string();
    }
    if (!failure.empty()) {
        result.message = "snapshot: " + engine::EscapeControl(failure);
        // A failed result carries no path, so a path in a result means the file was written.
        result.path.clear();
        return result;
    }
    result.ok = true;
    result.message = fmt::format("snapshot of the {}x{} frame{} in {}", job.width, job.height,
                                 job.arrival, engine::EscapeControl(result.path.string()));
    return result;
}

}  // namespace

// Fills the frame as far as the scene allows: without a view all fields keep their defaults, and
// without a quad, material or track just the fields that depend on it do.
VideoFrame CurrentVideoFrame(const engine::World& world) {
    VideoFrame frame;
    frame.view = world.FindObjectOfType<WebRTCCamerView>();
    if (frame.view == nullptr) return frame;
    const engine::Renderer* quad = frame.view->videoRenderer.get();
    if (quad != nullptr && quad->sharedMaterial()) {
        frame.texture =
            std::dynamic_pointer_cast<engine::Texture2D>(quad->sharedMaterial()->mainTexture());
    }
    const auto& connection = frame.view->peerConnection;
    if (connection && !connection->tracks().empty()) {
        const auto& track = connection->tracks().front();
        frame.framesShown = track->framesShown();
        // An arrival of zero or less leaves arrivedAt empty, and the snapshot message then omits
        // the time.
        if (track->lastShownArrival() > 0.0) frame.arrivedAt = track->lastShownArrival();
    }
    return frame;
}

void FrameRateWindow::Add(double seconds, std::uint64_t frames) {
    if (!samples_.empty() &&
        (frames < samples_.back().frames || seconds < samples_.back().seconds)) {
        samples_.clear();
    }
    // One sample per tenth of a second; the newest one moves up to it.
    if (samples_.size() >= 2 && seconds - samples_[samples_.size() - 2].seconds < 0.1) {
        // With samples at 1.00 and 1.02, adding 1.05 replaces 1.02, since 1.05 is within 0.1 s of
        // 1.00. Adding 1.11 then appends, so the deque stays short however often this is called.
        samples_.back() = {seconds, frames};
    } else {
        samples_.push_back({seconds, frames});
    }
    // The oldest kept sample is the last one at or before the window's start.
    while (samples_.size() >= 2 && samples_[1].seconds <= seconds - span_) samples_.pop_front();
}

std::optional<double> FrameRateWindow::Rate() const {
    if (samples_.size() < 2) return std::nullopt;
    const double covered = samples_.back().seconds - samples_.front().seconds;
    if (covered < 1.0) return std::nullopt;
    // Divides by the time really covered, not by the span: 60 frames over 2.0 s give 30. Add
    // clears the samples when the count falls, so the unsigned subtraction cannot wrap.
    return static_cast<double>(samples_.back().frames - samples_.front().frames) / covered;
}

// Held by shared_ptr from both the writer and the worker, so a worker left behind still has
// somewhere to post. The mutex guards both fields while the worker runs.
struct SnapshotWriter::Core {
    std::mutex mutex;
    std::optional<SnapshotResult> result;
    fs::path target;  // the file being written, once chosen
};

SnapshotWriter::SnapshotWriter(PngWriter write) : write_(std::move(write)) {}

SnapshotWriter::~SnapshotWriter() {
    Wait(kLeaveAfterSeconds);
}

SnapshotResult SnapshotWriter::Start(const engine::World& world, const std::string& file,
                                     const fs::path& folder) {
    SnapshotResult result;
    if (Pending()) {
        result.message = "snapshot: the previous snapshot is still being written";
        return result;
    }
    const VideoFrame frame = CurrentVideoFrame(world);
    if (frame.view == nullptr) {
        result.message = "snapshot: this scene has no camera view";
        return result;
    }
    if (!frame.texture) {
        result.message = "snapshot: no video frame on the quad yet";
        return result;
    }
    // Only what is cheap here; the worker owns its copy of all it touches.
    SnapshotJob job;
    const auto pixels = frame.texture->GetRawTextureData();
    // The worker gets its own pixels, so later changes to the texture cannot reach the file being
    // written.
    job.pixels.assign(pixels.begin(), pixels.end());
    job.width = frame.texture->width();
    job.height = frame.texture->height();
    if (frame.arrivedAt) job.arrival = " that arrived at " + ArrivalText(*frame.arrivedAt);
    job.file = file;
    job.folder = folder;
    job.asked = std::time(nullptr);
    result.message = fmt::format("writing the snapshot of the {}x{} frame", job.width, job.height);
    auto core = std::make_shared<Core>();
    try {
        thread_ = engine::BackgroundThread::Start(
            "Snapshot", engine::ThreadPriority::Normal,
            [core, write = write_, job = std::move(job)] {
                SnapshotResult done;
                try {
                    done = WriteSnapshot(job, write, [&core](const fs::path& path) {
                        const std::lock_guard lock(core->mutex);
                        core->target = path;
                    });
                } catch (const std::exception& e) {
                    // A std::exception becomes a failed result, because Take reports nothing until
                    // a result is posted.
                    done = {};
                    done.message = "snapshot: " + engine::EscapeControl(e.what());
                }
                const std::lock_guard lock(core->mutex);
                core->result = std::move(done);
            });
    } catch (const std::system_error& e) {
        result.message = fmt::format("snapshot: cannot start the writer: {}", e.what());
        return result;
    }
    // Set only after the thread has started, so Take and Wait may use core_ whenever Pending() is
    // true.
    core_ = std::move(core);
    result.ok = true;
    return result;
}

std::optional<SnapshotResult> SnapshotWriter::Collect() {
    // Called only after the thread is joined, so the result is read without the lock.
    std::optional<SnapshotResult> result = std::move(core_->result);
    core_.reset();
    return result;
}

std::optional<SnapshotResult> SnapshotWriter::Take() {
    if (!Pending()) return std::nullopt;
    {
        // The lock is released before the join, and a write still running returns at once, so
        // polling does not wait for the disk.
        const std::lock_guard lock(core_->mutex);
        if (!core_->result) return std::nullopt;
    }
    thread_.Join();  // it has posted its result: nothing is left for it to do
    return Collect();
}

std::optional<SnapshotResult> SnapshotWriter::Wait(double seconds) {
    if (!Pending()) return std::nullopt;
    if (thread_.JoinFor(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(seconds))))
        return Collect();
    // A disk that does not answer: the worker, now detached, keeps its own core and ends
    // whenever it can.
    {
        const std::lock_guard lock(core_->mutex);
        // Copied under the lock because the worker may be setting it at this moment; it is empty
        // if no name was chosen yet.
        leftBehind_ = core_->target;
    }
    core_.reset();
    return std::nullopt;
}

fs::path DefaultSnapshotFolder(const std::string& logFile) {
    if (!logFile.empty()) {
        const fs::path parent = fs::path(logFile).parent_path();
        // A bare file name such as "host.log" has no parent path, so the current directory is
        // used.
        return parent.empty() ? fs::path(".") : parent;
    }
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

}  // namespace teleop::host
