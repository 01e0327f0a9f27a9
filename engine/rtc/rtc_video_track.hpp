#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/texture_2d.hpp"

namespace engine::rtc {

// A received video track. Its decoder hands the newest RGBA frame to the track's slot (any
// thread; a newer frame replaces one not yet shown); the per-frame update step copies it into
// the track's texture on the main thread.
class RtcVideoTrack {
  public:
    struct FrameSlot {
        std::mutex mutex;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;  // rows from the bottom up, as Texture2D holds them
        std::uint64_t sequence = 0;      // counts frames delivered
        double arrivedAt = 0.0;          // MonotonicSeconds of the newest frame
    };

    explicit RtcVideoTrack(std::string id);

    const std::string& Id() const { return id_; }
    std::string Kind() const { return "video"; }

    // Raised on the main thread with the track's texture whenever a new texture is made
    // (the first frame, and each change of the frame size).
    void AddVideoReceivedListener(std::function<void(std::shared_ptr<Texture2D>)> listener);

    // Main thread. Takes the newest frame into the texture; true when there was one.
    bool UpdateTexture();

    std::shared_ptr<Texture2D> Texture() const { return texture_; }
    std::uint64_t framesShown() const { return framesShown_; }
    std::uint64_t framesDelivered() const;
    // MonotonicSeconds at which the frame last shown had arrived from the decoder.
    double lastShownArrival() const { return lastShownArrival_; }

    const std::shared_ptr<FrameSlot>& slot() const { return slot_; }

  private:
    std::string id_;
    std::shared_ptr<FrameSlot> slot_ = std::make_shared<FrameSlot>();
    std::shared_ptr<Texture2D> texture_;
    std::vector<std::function<void(std::shared_ptr<Texture2D>)>> listeners_;
    std::vector<std::uint8_t> staging_;
    std::uint64_t shownSequence_ = 0;
    std::uint64_t framesShown_ = 0;
    double lastShownArrival_ = 0.0;
};

}  // namespace engine::rtc
