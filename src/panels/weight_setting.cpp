/*
 * Runs the panel that asks the robot for item mass and force records and sends one back. A button
 * press starts a resend routine on the main thread, which repeats the request until an answer
 * stops it or the time runs out. Answers arrive on the link's receive thread, are wrapped as
 * actions in a locked queue held by Shared, and run when Update drains it. A successful GET answer
 * fills the dropdown, and the chosen record sets the current values and the input texts. SEND
 * reads those current values, not the texts.
 */
#include "panels/weight_setting.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include "engine/core/scene_object.hpp"
#include "engine/core/time.hpp"
#include "engine/core/world.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/number_text.hpp"
#include "panels/decimal_text.hpp"
#include "panels/link_access.hpp"

namespace teleop {

namespace {

using engine::FailureText;
using engine::Log;

// A record value as the panel holds it: narrowed to float, none when that is
// not finite (a value beyond the float range included), so it is never sent on.
std::optional<float> FiniteFloat(double value) {
    // The range test must come before the cast: 1e39 is finite as a double but above the largest
    // float (about 3.4e38), and converting it would be undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// One code point of UTF-8 starting at `i`: its length in bytes (1 for a byte
// that starts no valid sequence) and its length in 16-bit units.
struct CodePoint {
    std::size_t bytes;
    int units;
};

// Reads the sequence length from the lead byte, then checks the whole sequence. Every rejection
// returns one byte and one unit, so a caller's loop always moves forward, even through broken
// text. `i` must be below text.size().
CodePoint NextCodePoint(const std::string& text, std::size_t i) {
    // Plain char may be signed; without the cast a byte such as 0xE6 could be negative and pass
    // the `< 0x80` test as ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) return {1, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return {1, 1};
    }
    // A sequence cut off by the end of the text is rejected here, before the loop below would read
    // past it.
    if (i + length > text.size()) return {1, 1};
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E6 95
    // B0 the value grows from 0x6 to 0x195 to 0x6570.
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {1, 1};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below the minimum 0x80), values past the Unicode
    // range (F4 90 80 80 gives 0x110000) and the surrogate halves.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, 1};
    return {length, cp >= 0x10000 ? 2 : 1};
}

}  // namespace

// The shared block exists from construction on, so actions can be queued before Awake or Start has
// run.
WeightSetting::WeightSetting() : shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

WeightSetting::~WeightSetting() = default;

void WeightSetting::Awake() {
    // The listeners capture this reference instead of a bare `this`, and test it on each call,
    // because the widgets' events may fire after the panel is gone.
    const engine::Ref<WeightSetting> self(this);
    if (GetSettingsButton)
        GetSettingsButton->onClick.AddListener([self] {
            if (self) self->OnGetSettings();
        });
    if (SendDataButton)
        SendDataButton->onClick.AddListener([self] {
            if (self) self->OnSendData();
        });
    // The stored listener copies `self` and `handler`; only the outer lambda, used just during
    // Awake, holds `self` by reference.
    const auto bindEndEdit = [&self](const engine::Ref<engine::TextInput>& input,
                                     void (WeightSetting::*handler)(const std::string&)) {
        if (!input) return;
        input->onEndEdit.AddListener([self, handler](const std::string& text) {
            if (WeightSetting* panel = self.get()) (panel->*handler)(text);
        });
    };
    bindEndEdit(WeightInput, &WeightSetting::OnWeightChanged);
    bindEndEdit(ForceXInput, &WeightSetting::OnForceXChanged);
    bindEndEdit(ForceYInput, &WeightSetting::OnForceYChanged);
    bindEndEdit(ForceZInput, &WeightSetting::OnForceZChanged);
    if (DropdownConfig)
        DropdownConfig->onValueChanged.AddListener([self](int value) {
            if (self) self->OnDropdownValueChanged(value);
        });
}

void WeightSetting::Start() {
    if (UIRobotServer* server = panels::FollowRobotServer(*this, robotServerListener_)) {
        uiRobotServer_ = server;
        udpClient_ = panels::AsLinkRef(server->GetUDPClient());
        SubscribeToUDPClientEvents();
    }
    // Runs with or without a server, so the inputs show the starting values even when there is no
    // link.
    LoadDefaultSettings();
}

void WeightSetting::Update() {
    ProcessMainThreadActions();
}

// Unsubscribing comes before the queue is cleared, so that later answers do not fill it again. The
// retry is stopped here too, as it would otherwise go on using the panel's members.
void WeightSetting::OnDestroy() {
    UnsubscribeFromUDPClientEvents();
    StopRetry();
    if (UIRobotServer* server = uiRobotServer_.get()) {
        server->OnUDPClientChanged.RemoveListener(robotServerListener_);
    }
    uiRobotServer_.reset();
    std::lock_guard lock(shared_->mainThreadActionsLock);
    shared_->mainThreadActions.clear();
}

// Asks the server for its client at the time of the call, whereas udpClient() returns the
// reference stored at Start or at the last client change.
BodyTrackingUDPClient* WeightSetting::GetUdpClient() const {
    UIRobotServer* server = uiRobotServer_.get();
    return server != nullptr ? panels::AsLinkRef(server->GetUDPClient()).get() : nullptr;
}

void WeightSetting::OnUDPClientChanged(engine::Ref<BodyTrackingUDPClient> newUdpClient) {
    // Must precede the new subscription, which overwrites subscribedCore_ and responseListener_;
    // the old listener could then no longer be removed.
    UnsubscribeFromUDPClientEvents();
    udpClient_ = std::move(newUdpClient);
    SubscribeToUDPClientEvents();
}

void WeightSetting::SubscribeToUDPClientEvents() {
    BodyTrackingUDPClient* link = udpClient_.get();
    if (link == nullptr) return;
    // Remembered so that the listener can be removed through the core even after the client object
    // itself is gone.
    subscribedCore_ = link->core();
    // Runs on the receive thread, possibly after this panel is gone: it holds
    // the queue weakly and never touches the panel itself.
    responseListener_ = link->OnItemMassForceResponseReceived.AddListener(
        [weak = std::weak_ptr<Shared>(shared_)](
            std::shared_ptr<const ItemMassForceResponse> response) {
            if (auto shared = weak.lock()) {
                Schedule(*shared, ResponseAction(*shared, std::move(response)));
            }
        });
}

// Does nothing when there is no subscription or the core has already gone. The reset makes a
// repeated call harmless.
void WeightSetting::UnsubscribeFromUDPClientEvents() {
    if (auto core = subscribedCore_.lock()) {
        core->OnItemMassForceResponseReceived.RemoveListener(responseListener_);
    }
    subscribedCore_.reset();
}

// Builds the action on the calling thread but looks up the panel only when the action runs, since
// the panel may go away in between. A null response gives an empty function, which Schedule drops.
std::function<void()> WeightSetting::ResponseAction(
    Shared& shared, std::shared_ptr<const ItemMassForceResponse> response) {
    if (!response) return {};
    // Runs only from the queue's drain, which holds the queue alive.
    return [queue = &shared, owner = shared.owner, response = std::move(response)] {
        WeightSetting* panel = owner.get();
        if (panel == nullptr) {
            if (queue->skippedLines.Allow())
                Log::Warning(
                    "[WeightSetting] Component or GameObject is destroyed/inactive, skipping "
                    "response "
                    "handling");
            return;
        }
        panel->HandleItemMassForceResponseOnMainThread(*response);
    };
}

void WeightSetting::OnItemMassForceResponseReceived(
    std::shared_ptr<const ItemMassForceResponse> response) {
    Schedule(*shared_, ResponseAction(*shared_, std::move(response)));
}

void WeightSetting::ScheduleMainThreadAction(std::function<void()> action) {
    Schedule(*shared_, std::move(action));
}

void WeightSetting::Schedule(Shared& shared, std::function<void()> action) {
    if (!action) return;
    std::lock_guard lock(shared.mainThreadActionsLock);
    // Drained only while the panel is active: a robot answering all the while must not
    // grow the queue without end. The newest answers are the ones that count.
    if (shared.mainThreadActions.size() >= kMaxPendingActions) {
        // With 64 actions waiting, the next one pushes out the oldest, so the size stays at 64 and
        // the loss is counted for a later log line.
        shared.mainThreadActions.pop_front();
        ++shared.droppedActions;
    }
    shared.mainThreadActions.push_back(std::move(action));
}

std::size_t WeightSetting::PendingActionCount() const {
    std::lock_guard lock(shared_->mainThreadActionsLock);
    return shared_->mainThreadActions.size();
}

void WeightSetting::ProcessMainThreadActions() {
    // Keep the queue alive even if an action destroys this panel.
    const std::shared_ptr<Shared> shared = shared_;
    std::deque<std::function<void()>> actions;
    std::size_t dropped = 0;
    {
        // Taken out at once: the receive thread never waits for the actions to run.
        std::lock_guard lock(shared->mainThreadActionsLock);
        // An action that schedules another one puts it in the now empty member queue, so it waits
        // for the next drain instead of extending this one.
        actions.swap(shared->mainThreadActions);
        // Counted on until a line may be written: a flood must not make a line a frame.
        if (shared->droppedActions > 0 && shared->droppedLines.Allow())
            dropped = std::exchange(shared->droppedActions, 0);
    }
    if (dropped > 0) {
        Log::Warning(
            "[WeightSetting] {} older responses dropped: they came faster than the panel "
            "handled them",
            dropped);
    }
    for (auto& action : actions) {
        if (!action) continue;
        // Caught per action, so one that throws does not keep the rest of the batch from running.
        try {
            action();
        } catch (...) {
            Log::Error("[WeightSetting] Error executing main thread action: {}",
                       engine::QuoteBounded(FailureText(std::current_exception())));
        }
    }
}

void WeightSetting::HandleItemMassForceResponseOnMainThread(const ItemMassForceResponse& response) {
    if (IsDestroyed() || !gameObject().activeInHierarchy()) {
        if (shared_->skippedLines.Allow())
            Log::Warning(
                "[WeightSetting] Component or GameObject is destroyed/inactive, skipping response "
                "handling");
        return;
    }
    try {
        // Stops the resend whatever the status, so a failure answer is not followed by further
        // requests or by the timeout message.
        StopRetry();
        CubeLoading* overlay = loadingAnimation.get();
        if (response.status() != ItemMassForceResponse::SUCCESS) {
            if (overlay != nullptr) overlay->ShowFailure("数据请求失败");
            return;
        }
        if (overlay != nullptr) overlay->Hide();
        // An answer to another operation, such as a SEND, only hides the overlay; the dropdown and
        // inputs stay as they are. The same holds for a GET without records.
        if (response.operation() != GET) return;
        if (response.item_mass_forces().empty()) return;
        std::vector<ItemMassForce> records(response.item_mass_forces().begin(),
                                           response.item_mass_forces().end());
        UpdateDropdownFromResponse(records);
    } catch (...) {
        // A failure's message may quote what the robot sent.
        Log::Error("[WeightSetting] Error handling ItemMassForceResponse on main thread: {}",
                   engine::QuoteBounded(FailureText(std::current_exception())));
        // The overlay may be what threw in the first place, so this second use of it is guarded
        // separately.
        try {
            if (CubeLoading* overlay = loadingAnimation.get()) overlay->ShowFailure("数据请求失败");
        } catch (...) {
            Log::Error("[WeightSetting] Error hiding loading animation: {}",
                       FailureText(std::current_exception()));
        }
    }
}

void WeightSetting::OnGetSettings() {
    if (!udpClient_) return;
    if (CubeLoading* overlay = loadingAnimation.get()) overlay->Show();
    // With 10 s and 0.2 s this makes at most about 50 requests, fewer when frames are long.
    SendWeightRequestWithRetry(REQUEST_TIMEOUT_SECONDS, REQUEST_INTERVAL_SECONDS);
}

void WeightSetting::OnSendData() {
    if (!udpClient_) return;
    if (CubeLoading* overlay = loadingAnimation.get()) overlay->Show();
    SendWeightDataWithRetry(currentWeight_, currentForceX_, currentForceY_, currentForceZ_, "", "",
                            REQUEST_TIMEOUT_SECONDS, REQUEST_INTERVAL_SECONDS);
}

void WeightSetting::SendWeightRequestWithRetry(double timeoutSeconds, double intervalSeconds) {
    if (!udpClient_) return;
    // The client is looked up on every send, so if it is replaced during the retry, the remaining
    // requests go to the new one.
    auto send = [self = engine::Ref(this)] {
        if (BodyTrackingUDPClient* link = self ? self->udpClient_.get() : nullptr) {
            link->SendWeightRequest();
        }
    };
    // The done test is always false here: the routine ends by its timeout or by StopRetry, which
    // the response handler calls.
    SendWithRetry(
        std::move(send), [] { return false; }, timeoutSeconds, intervalSeconds);
}

void WeightSetting::SendWeightDataWithRetry(float weight, float forceX, float forceY, float forceZ,
                                            const std::string& caseName,
                                            const std::string& description, double timeoutSeconds,
                                            double intervalSeconds) {
    if (!udpClient_) return;
    // The current values are finite by construction; a caller's are checked
    // here, since a non-finite force must never reach the robot's hands.
    if (!std::isfinite(weight) || !std::isfinite(forceX) || !std::isfinite(forceY) ||
        !std::isfinite(forceZ)) {
        Log::Error("[WeightSetting] Refusing to send a value that is not a finite number");
        return;
    }
    // The values are copied into the action, so edits made during the retry do not change what is
    // being resent.
    auto send = [self = engine::Ref(this), weight, forceX, forceY, forceZ, caseName, description] {
        if (BodyTrackingUDPClient* link = self ? self->udpClient_.get() : nullptr) {
            link->SendWeightData(weight, forceX, forceY, forceZ, caseName, description);
        }
    };
    SendWithRetry(
        std::move(send), [] { return false; }, timeoutSeconds, intervalSeconds);
}

void WeightSetting::SendWithRetry(std::function<void()> sendAction, std::function<bool()> isDone,
                                  double timeoutSeconds, double intervalSeconds) {
    if (!gameObject().activeInHierarchy()) return;
    // At most one retry runs at a time: a new GET or SEND replaces the one under way and starts
    // its own timeout.
    StopRetry();
    retryRoutine_ = StartRoutine(WeightRetryRoutine(std::move(sendAction), std::move(isDone),
                                                    timeoutSeconds, intervalSeconds));
}

// The functions are taken by value because a coroutine outlives the call that starts it; reference
// parameters could dangle after the first wait.
engine::Routine WeightSetting::WeightRetryRoutine(std::function<void()> sendAction,
                                                  std::function<bool()> isDone,
                                                  double timeoutSeconds, double intervalSeconds) {
    const double start = engine::Time::time();
    while (true) {
        // Time is checked before each send. With a timeout of 0.5 and an interval of 0.2, sends
        // fall near 0, 0.2 and 0.4, and the check near 0.6 ends the loop. A timeout of 0 sends
        // nothing.
        if (engine::Time::time() - start >= timeoutSeconds || isDone()) {
            if (!isDone()) {
                if (CubeLoading* overlay = loadingAnimation.get()) {
                    overlay->ShowTimeout("数据请求超时");
                }
            }
            break;
        }
        try {
            sendAction();
        } catch (...) {
            // The link logs its own send failures; the resend goes on.
        }
        co_await engine::WaitForSeconds(intervalSeconds);
    }
}

void WeightSetting::StopRetry() {
    StopRoutine(retryRoutine_);
    retryRoutine_.Reset();
}

// Text that does not parse leaves the former number in place, so SEND uses the last value that
// did. The three force handlers work alike.
void WeightSetting::OnWeightChanged(const std::string& value) {
    if (auto parsed = panels::ParseDecimalFloat(value)) currentWeight_ = *parsed;
}
void WeightSetting::OnForceXChanged(const std::string& value) {
    if (auto parsed = panels::ParseDecimalFloat(value)) currentForceX_ = *parsed;
}
void WeightSetting::OnForceYChanged(const std::string& value) {
    if (auto parsed = panels::ParseDecimalFloat(value)) currentForceY_ = *parsed;
}
void WeightSetting::OnForceZChanged(const std::string& value) {
    if (auto parsed = panels::ParseDecimalFloat(value)) currentForceZ_ = *parsed;
}

void WeightSetting::OnDropdownValueChanged(int value) {
    // The dropdown position doubles as the index into serverConfigurations_, because the labels
    // are built from it in the same order.
    if (value < 0 || static_cast<std::size_t>(value) >= serverConfigurations_.size()) return;
    UpdateInputFieldsFromConfig(serverConfigurations_[static_cast<std::size_t>(value)]);
}

void WeightSetting::UpdateInputFieldsFromConfig(const ItemMassForce& config) {
    // A value that is not finite as a float keeps the previous one: the inputs
    // show what SEND would send.
    if (auto v = FiniteFloat(config.item_mass())) currentWeight_ = *v;
    if (auto v = FiniteFloat(config.lforce_x())) currentForceX_ = *v;
    if (auto v = FiniteFloat(config.lforce_y())) currentForceY_ = *v;
    if (auto v = FiniteFloat(config.lforce_z())) currentForceZ_ = *v;
    ShowInputs();
}

// Reads no stored settings: it shows the current members, which start at zero.
void WeightSetting::LoadDefaultSettings() {
    ShowInputs();
}

void WeightSetting::ShowInputs() {
    // Only the text is shortened, to one decimal for the weight and two for the forces; the
    // members keep their full float value.
    if (WeightInput) WeightInput->setText(FixedText(currentWeight_, 1));
    if (ForceXInput) ForceXInput->setText(FixedText(currentForceX_, 2));
    if (ForceYInput) ForceYInput->setText(FixedText(currentForceY_, 2));
    if (ForceZInput) ForceZInput->setText(FixedText(currentForceZ_, 2));
}

void WeightSetting::UpdateDropdownFromResponse(const std::vector<ItemMassForce>& itemMassForces) {
    engine::Dropdown* dropdown = DropdownConfig.get();
    // Without a dropdown the records are neither stored nor applied to the inputs.
    if (dropdown == nullptr) return;
    serverConfigurations_ = itemMassForces;
    std::vector<std::string> labels;
    labels.reserve(serverConfigurations_.size());
    for (std::size_t i = 0; i < serverConfigurations_.size(); ++i) {
        labels.push_back(CreateDisplayText(serverConfigurations_[i], static_cast<int>(i)));
    }
    dropdown->ClearOptions();
    dropdown->AddOptions(labels);
    if (serverConfigurations_.empty()) return;
    // Selects the first entry without raising onValueChanged; its record is applied directly
    // below, so the inputs are filled once.
    dropdown->SetValueWithoutNotify(0);
    dropdown->RefreshShownValue();
    UpdateInputFieldsFromConfig(serverConfigurations_.front());
}

std::string WeightSetting::CreateDisplayText(const ItemMassForce& item, int index) {
    std::string label = item.case_name();
    // The number shown counts from one: index 0 without a case name becomes "Config 1".
    if (label.empty()) label = fmt::format("Config {}", index + 1);
    return TruncateText(label, MAX_DROPDOWN_TEXT_LENGTH);
}

// Measures the whole text first and returns it unchanged when it fits; otherwise it walks the text
// again and copies whole characters until the limit.
std::string WeightSetting::TruncateText(const std::string& text, int maxLength) {
    int units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = NextCodePoint(text, i);
        units += cp.units;
        i += cp.bytes;
    }
    if (text.empty() || units <= maxLength) return text;

    // Leaves room for the three dots: with a limit of 40, a text of 50 ASCII letters keeps 37 and
    // ends at exactly 40 units.
    const int keep = maxLength > 3 ? maxLength - 3 : 0;
    std::string cut;
    int taken = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = NextCodePoint(text, i);
        // Tested before copying, so a two-unit character is dropped whole: with 36 units taken and
        // 37 allowed, an emoji would make 38, and the result ends at 39 units with the dots.
        if (taken + cp.units > keep) break;
        // A byte that starts no character is written as U+FFFD.
        if (cp.bytes == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
            // Three bytes in UTF-8 but one 16-bit unit, which matches the single unit counted for
            // the byte it replaces.
            cut += "\xEF\xBF\xBD";
        } else {
            cut.append(text, i, cp.bytes);
        }
        taken += cp.units;
        i += cp.bytes;
    }
    return cut + "...";
}

}  // namespace teleop
