/*
 * Moves decoded frames from the slot shared with the decoder into a texture, holding the lock only
 * for a buffer swap and keeping the upload and listeners outside it.
 */
#include "engine/rtc/rtc_video_track.hpp"

namespace engine::rtc {

RtcVideoTrack::RtcVideoTrack(std::string id) : id_(std::move(id)) {}

void RtcVideoTrack::AddVideoReceivedListener(
    std::function<void(std::shared_ptr<Texture2D>)> listener) {
    listeners_.push_back(std::move(listener));
}

std::uint64_t RtcVideoTrack::framesDelivered() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->sequence;
}

bool RtcVideoTrack::UpdateTexture() {
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(slot_->mutex);
        // If the count went from 3 to 7, only the newest frame is shown, and framesShown_ rises by
        // one.
        if (slot_->sequence == shownSequence_) return false;
        shownSequence_ = slot_->sequence;
        width = slot_->width;
        height = slot_->height;
        lastShownArrival_ = slot_->arrivedAt;
        // Swap, so the decoder thread never waits for a copy.
        staging_.swap(slot_->rgba);
    }
    const bool newTexture = !texture_ || texture_->width() != width || texture_->height() != height;
    if (newTexture) texture_ = std::make_shared<Texture2D>(width, height);
    texture_->LoadRawTextureData(staging_);
    texture_->Apply();
    ++framesShown_;
    if (newTexture) {
        // Iterates over a copy, so a listener may add another during the call.
        const auto listeners = listeners_;
        for (const auto& listener : listeners) listener(texture_);
    }
    return true;
}

}  // namespace engine::rtc
