#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/render/png_file.hpp"
#include "engine/thread/background_thread.hpp"

namespace engine {
class Texture2D;
class World;
}  // namespace engine

namespace teleop {
class WebRTCCamerView;
}

namespace teleop::host {

// What the camera view of the loaded scene shows right now.
struct VideoFrame {
    const WebRTCCamerView* view = nullptr;       // none: the scene has no camera view
    std::shared_ptr<engine::Texture2D> texture;  // the quad's texture; none before a frame
    std::uint64_t framesShown = 0;
    std::optional<double> arrivedAt;  // engine::MonotonicSeconds of the frame on the quad
};
VideoFrame CurrentVideoFrame(const engine::World& world);

// Frames per second over the last `span` seconds from samples of a growing frame count.
class FrameRateWindow {
  public:
    explicit FrameRateWindow(double spanSeconds = 5.0) : span_(spanSeconds) {}

    // A count below the last one (a new stream) or time going back starts afresh.
    void Add(double seconds, std::uint64_t frames);
    // None until the samples cover a second.
    std::optional<double> Rate() const;

  private:
    struct Sample {
        double seconds;
        std::uint64_t frames;
    };
    double span_;
    std::deque<Sample> samples_;
};

struct SnapshotResult {
    bool ok = false;
    std::string message;  // for the operator: where it went, or why not
    std::filesystem::path path;
};

// Encodes and writes a PNG file; the signature of engine::WritePngFile (tests put in one
// that blocks).
using PngWriter = std::function<std::string(const std::filesystem::path&, int, int,
                                            std::span<const std::uint8_t>, engine::PngRows)>;

// Snapshots of the quad's frame, written off the frame thread: a disk that stops answering
// holds the writer, never the frames. One write at a time. Frame thread only.
class SnapshotWriter {
  public:
    explicit SnapshotWriter(PngWriter write = engine::WritePngFile);
    // Waits for a write still running up to kLeaveAfterSeconds, then leaves it behind.
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    static constexpr double kLeaveAfterSeconds = 1.0;

    // Copies the quad's current frame and starts writing it as a new PNG file: at `file`
    // when given (an existing file is refused), else under a fresh name in `folder`. Not ok:
    // nothing started, and the message says why.
    SnapshotResult Start(const engine::World& world, const std::string& file,
                         const std::filesystem::path& folder);
    // The result of the write once it ended; given once.
    std::optional<SnapshotResult> Take();
    // Waits up to `seconds` for the write: its result, or none when it did not end in time
    // (it is then left behind, and forgotten) or none was running.
    std::optional<SnapshotResult> Wait(double seconds);
    // A write started and its result not taken yet.
    bool Pending() const { return thread_.Joinable(); }
    // The file the write that Wait left behind was writing (empty: none, or not chosen yet).
    const std::filesystem::path& LeftBehind() const { return leftBehind_; }

  private:
    struct Core;
    std::optional<SnapshotResult> Collect();

    PngWriter write_;
    std::shared_ptr<Core> core_;
    engine::BackgroundThread thread_;
    std::filesystem::path leftBehind_;
};

// Where snapshots go by default: beside the log (see ConfigureHostLog).
std::filesystem::path DefaultSnapshotFolder(const std::string& logFile);

}  // namespace teleop::host
