/*
 * Keeps each received track once and calls the listeners, in the order they were added, for a new
 * one.
 */
#include "engine/rtc/rtc_media_stream.hpp"

#include <algorithm>

namespace engine::rtc {

void RtcMediaStream::AddTrack(std::shared_ptr<RtcVideoTrack> track) {
    if (!track || std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) return;
    tracks_.push_back(track);
    // The copy lets a listener add another during the loop; the newcomer first hears of the next
    // track.
    const auto listeners = listeners_;
    for (const auto& listener : listeners) listener(track);
}

void RtcMediaStream::AddTrackAddedListener(
    std::function<void(const std::shared_ptr<RtcVideoTrack>&)> listener) {
    listeners_.push_back(std::move(listener));
}

}  // namespace engine::rtc
