/*
 * Pings the connected device over and over and shows the result as text and as the colour of a
 * mesh. A routine started by Start, OnEnable or a new address sends one ping at a time, waits for
 * it frame by frame and passes the outcome to a result, error or timeout handler. Good replies
 * feed a short history whose average picks the colour. Quit and destroy clear isRunning_, which
 * ends the routine and silences the text and colour updates.
 */
#include "link/ping_color_monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <numeric>
#include <stdexcept>

#include "engine/core/scene_object.hpp"
#include "engine/core/time.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/ping.hpp"
#include "engine/render/renderer.hpp"

namespace teleop {

using engine::Log;

namespace {

// The engine's ICMP echo: the address is parsed with inet_pton, never handed to
// a shell. Its own time-out matches the indicator's, so a lost echo ends too.
class EnginePing : public PingColorMonitor::PendingPing {
  public:
    // Clamps before the cast, so the time-out is between 1 ms and one hour; 1.5 s becomes 1500 ms.
    EnginePing(const std::string& address, float timeoutSeconds)
        : ping_(address, std::chrono::milliseconds(static_cast<long long>(
                             std::clamp(timeoutSeconds, 0.001f, 3600.0f) * 1000.0f))) {}
    bool isDone() const override { return ping_.isDone(); }
    int time() const override { return ping_.time(); }

  private:
    engine::Ping ping_;
};

}  // namespace

PingColorMonitor::~PingColorMonitor() = default;

void PingColorMonitor::Start() {
    meshRenderer_ = GetComponent<engine::Renderer>();
    if (!meshRenderer_) {
        setEnabled(false);
        return;
    }
    if (const auto& material = meshRenderer_->sharedMaterial()) {
        originalMaterial_ = material;
        // Works on a copy, since UpdateColor paints the renderer's shared material and would
        // otherwise recolour other objects that use the original.
        meshRenderer_->setMaterial(std::make_shared<engine::Material>(*material));
        UpdateColor(badColor);
    }
    startCompleted_ = true;
    StartPingRoutine();
}

void PingColorMonitor::OnEnable() {
    // startCompleted_ keeps an enable that comes before Start from launching a routine that Start
    // would then launch again.
    if (isRunning_ && startCompleted_ && !isCoroutineRunning()) StartPingRoutine();
}

void PingColorMonitor::StartPingRoutine() {
    pingRoutine_ = StartRoutine(PingRoutine());
}

void PingColorMonitor::SetConnectedDeviceIP(const std::string& ip) {
    if (ip.empty()) {
        hasConnectedDevice_ = false;
        connectedDeviceIP_.clear();
        UpdatePingText(NO_DEVICE_TEXT);
        UpdateColor(badColor);
        return;
    }
    connectedDeviceIP_ = ip;
    hasConnectedDevice_ = true;
    // Old replies belong to the previous address and would distort the new average.
    pingHistory_.clear();
    currentAveragePing_ = -1.0f;
    failedPingsCount_ = 0;
    if (!gameObject().activeInHierarchy() || !enabled() || !startCompleted_) return;
    // Restarts the routine so the new address is pinged at once instead of after the rest of the
    // current pause.
    if (isCoroutineRunning()) StopRoutine(pingRoutine_);
    StartPingRoutine();
}

engine::Routine PingColorMonitor::PingRoutine() {
    // Read once per routine, so a changed updateInterval applies from the next start. The pause
    // follows each ping, so the period is the pause plus the ping's own duration.
    const double pause = updateInterval;
    for (;;) {
        if (!isRunning_) co_return;
        if (!gameObject().activeInHierarchy()) {
            co_await engine::WaitForSeconds(pause);
            continue;
        }
        if (!hasConnectedDevice_ || connectedDeviceIP_.empty()) {
            UpdatePingText(NO_DEVICE_TEXT);
            UpdateColor(badColor);
            co_await engine::WaitForSeconds(pause);
            continue;
        }
        StartPing();
        if (!currentPing_) {
            HandlePingError();
            co_await engine::WaitForSeconds(pause);
            continue;
        }
        // Time-out by summed frame time, so a paused or slow frame loop is fair to the ping.
        float timer = 0.0f;
        while (!currentPing_->isDone()) {
            timer += engine::Time::deltaTime();
            // With a 1 s limit and frames of 0.25 s, the fourth pass reaches the limit.
            if (timer >= pingTimeout) {
                HandlePingTimeout();
                break;
            }
            co_await engine::NextFrame();
            if (!currentPing_) co_return;  // released by quit or destroy
        }
        // After a timeout currentPing_ has been released, so the same ping isn't handled twice.
        if (currentPing_ && currentPing_->isDone()) HandlePingResult();
        co_await engine::WaitForSeconds(pause);
    }
}

void PingColorMonitor::StartPing() {
    ReleasePing();
    try {
        currentPing_ = pingFactory_ ? pingFactory_(connectedDeviceIP_)
                                    : std::make_unique<EnginePing>(connectedDeviceIP_, pingTimeout);
    } catch (const std::exception& failure) {
        // Leaves no ping behind, which the routine takes as a failed attempt.
        currentPing_.reset();
        Log::Error("StartPing error: {}", engine::QuoteBounded(failure.what()));
    }
}

void PingColorMonitor::HandlePingError() {
    ++failedPingsCount_;
    // Tolerates brief losses: with a limit of 3, the first two failures in a row change only the
    // text, and the third turns the colour bad and voids the average.
    if (failedPingsCount_ < MAX_FAILED_PINGS) {
        UpdatePingText(fmt::format("Ping: Timeout ({}/{})", failedPingsCount_, MAX_FAILED_PINGS));
        return;
    }
    UpdateColor(badColor);
    UpdatePingText("Ping: Error");
    currentAveragePing_ = -1.0f;
}

void PingColorMonitor::HandlePingTimeout() {
    HandlePingError();
    ReleasePing();
}

void PingColorMonitor::HandlePingResult() {
    const int roundTrip = currentPing_->time();
    // A negative time marks a finished ping that failed.
    if (roundTrip < 0) {
        HandlePingError();
    } else {
        failedPingsCount_ = 0;
        const float t = static_cast<float>(roundTrip);
        AddPingToHistory(t);
        // Until enough replies are in, shows the single reply with its progress and leaves the
        // colour alone.
        if (static_cast<int>(pingHistory_.size()) < minHistoryForDisplay) {
            UpdatePingText(fmt::format("Ping: {:.1f}ms ({}/{})", t, pingHistory_.size(),
                                       minHistoryForDisplay));
        } else {
            // Both limits are inclusive: with thresholds of 50 and 100, an average of 50 is good,
            // 100 is a warning and 101 is bad.
            UpdateColor(currentAveragePing_ <= goodThreshold      ? goodColor
                        : currentAveragePing_ <= warningThreshold ? warningColor
                                                                  : badColor);
            UpdatePingText(fmt::format("Ping: {:.1f}ms", currentAveragePing_));
        }
    }
    ReleasePing();
}

void PingColorMonitor::AddPingToHistory(float roundTripMs) {
    pingHistory_.push_back(roundTripMs);
    // Drops the oldest reply: with a limit of 3, adding 40 to 10, 20, 30 leaves 20, 30, 40 and an
    // average of 30. A limit of 0 empties the list, and the average then stays as it was.
    if (static_cast<int>(pingHistory_.size()) > maxHistorySize)
        pingHistory_.erase(pingHistory_.begin());
    if (pingHistory_.empty()) return;
    try {
        currentAveragePing_ = CalculateAverage(pingHistory_);
    } catch (const std::exception& failure) {
        Log::Error("UpdateAveragePing error: {}", failure.what());
        currentAveragePing_ = roundTripMs;
    }
}

float PingColorMonitor::CalculateAverage(const std::vector<float>& values) {
    if (values.empty()) throw std::invalid_argument("Data list cannot be null or empty.");
    // The float start value keeps the sum in floating point; an integer 0 would truncate at each
    // addition.
    return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

void PingColorMonitor::UpdatePingText(const std::string& text) {
    if (!isRunning_) return;
    engine::Label* label = pingText.get();
    if (label == nullptr) return;
    try {
        label->setText(text);
    } catch (const std::exception& failure) {
        Log::Error("UpdatePingText error: {}", failure.what());
    }
}

void PingColorMonitor::UpdateColor(const engine::Color& color) {
    if (!isRunning_) return;
    engine::Renderer* renderer = meshRenderer_.get();
    if (renderer == nullptr) return;
    if (const auto& material = renderer->sharedMaterial()) material->setColor(color);
}

void PingColorMonitor::OnApplicationQuit() {
    isRunning_ = false;
    ReleasePing();
}

void PingColorMonitor::OnDestroy() {
    // Cleared before the original material goes back, so a late UpdateColor can't paint it.
    isRunning_ = false;
    if (engine::Renderer* renderer = meshRenderer_.get(); renderer && originalMaterial_) {
        renderer->setSharedMaterial(originalMaterial_);
    }
    ReleasePing();
}

}  // namespace teleop
