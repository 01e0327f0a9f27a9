#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/rtc/rtc_video_track.hpp"

namespace engine::rtc {

// Collects received tracks; raises its track-added event for each new one (main thread).
class RtcMediaStream {
  public:
    void AddTrack(std::shared_ptr<RtcVideoTrack> track);
    void AddTrackAddedListener(std::function<void(const std::shared_ptr<RtcVideoTrack>&)> listener);
    const std::vector<std::shared_ptr<RtcVideoTrack>>& GetVideoTracks() const { return tracks_; }

  private:
    std::vector<std::shared_ptr<RtcVideoTrack>> tracks_;
    std::vector<std::function<void(const std::shared_ptr<RtcVideoTrack>&)>> listeners_;
};

}  // namespace engine::rtc
