#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// The quad's current frame as a new PNG file: at `file` when given (an existing file is
// refused), else under a fresh name in `folder`.
SnapshotResult SaveVideoSnapshot(const engine::World& world, const std::string& file,
                                 const std::filesystem::path& folder);

// Where snapshots go by default: beside the log (see ConfigureHostLog).
std::filesystem::path DefaultSnapshotFolder(const std::string& logFile);

}  // namespace teleop::host
