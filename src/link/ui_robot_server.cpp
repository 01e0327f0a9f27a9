/*
 * Turns robot broadcasts into a dropdown list and drives two nested states from the panel's
 * buttons: connected, and within that teleoperating. A routine drains the socket about once a
 * second and adds robots under their key; the dropdown shows that same key, and a connect looks it
 * up again. Connecting only records the robot and updates the controls, while the data link is
 * built at the first start of teleoperation and survives stops until the disconnect or the panel's
 * end. Sampling starts after the link exists and must stop before it is destroyed.
 */
#include "link/ui_robot_server.hpp"

#include <exception>

#include "engine/core/scene_object.hpp"
#include "engine/core/world.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/robot_link_core.hpp"
#include "overlays/energy_bar_manager.hpp"

namespace teleop {

using engine::Log;

namespace {

// Pause between two discovery passes, so a new robot can take about a second to appear.
constexpr double kListenIntervalSeconds = 1.0;

}  // namespace

UIRobotServer::UIRobotServer() : isTeleporting_(std::make_shared<std::atomic<bool>>(false)) {}

UIRobotServer::~UIRobotServer() = default;

BodyTrackingUDPClient* UIRobotServer::GetUDPClient() const {
    return bodyTrackingClient.get();
}

void UIRobotServer::Start() {
    // Goes first because it clears the dropdown: after a discovery pass it would wipe robots
    // already shown, and they would stay hidden until another new one forced a rebuild.
    InitializeUI();
    StartBroadcastListener();
}

void UIRobotServer::InitializeUI() {
    // The widgets may outlive the panel: handlers go through a weak reference.
    engine::Ref<UIRobotServer> self(this);
    // Each control is optional; a missing one is skipped and the others are still wired.
    if (engine::Dropdown* dropdown = robotListDropdown.get()) {
        dropdown->ClearOptions();
        // The placeholder takes index 0, the index UpdateRobotList falls back to.
        dropdown->AddOptions({kNoneOption});
        dropdown->onValueChanged.AddListener([self](int index) {
            if (self) self->OnRobotSelected(index);
        });
    }
    if (engine::Button* button = connectButton.get()) {
        button->onClick.AddListener([self] {
            if (self) self->OnConnectClick();
        });
    }
    if (engine::Button* button = teleportButton.get()) {
        button->onClick.AddListener([self] {
            if (self) self->OnTeleportClick();
        });
        // Stays disabled until ConnectToRobot enables it.
        button->setInteractable(false);
    }
    if (engine::Label* label = teleportButtonText.get()) label->setText(kTeleportText);
    if (PingColorMonitor* monitor = pingColorMonitor.get()) monitor->gameObject().SetActive(false);
}

void UIRobotServer::StartBroadcastListener() {
    try {
        // No address reuse: a second listener on the port fails instead of sharing it.
        auto socket = std::make_unique<engine::UdpSocket>();
        if (broadcastBindAddress.empty()) {
            socket->Bind(broadcastPort);
        } else {
            socket->Bind(broadcastBindAddress, broadcastPort);
        }
        // Stored only after Bind has returned, and before the routine starts, since the routine
        // reads the socket from this member.
        broadcastListener_ = std::move(socket);
        StartRoutine(ListenForBroadcasts());
        Log::Info("Started listening for broadcasts on port {}", broadcastPort);
    } catch (const std::exception& failure) {
        // Also covers a failure after the socket was stored, so IsListening reports false
        // whichever step threw.
        broadcastListener_.reset();
        // Most often another instance holds the port: without the terminal line the
        // operator would only see an empty robot list.
        Log::Alert("Failed to start broadcast listener: {}", failure.what());
    }
}

engine::Routine UIRobotServer::ListenForBroadcasts() {
    for (;;) {
        // OnDestroy clears the flag; a routine resumed after that ends here.
        if (!isListening) co_return;
        // Reads only what is waiting, so the frame never blocks. Everything waiting is
        // taken (up to a bound): with several robots, or a flood, on the port, one
        // datagram a second would leave a new robot unlisted for minutes.
        if (engine::UdpSocket* socket = broadcastListener_.get()) {
            // With 100 datagrams waiting, this pass takes 64 and leaves 36 for the next one.
            for (std::size_t taken = 0; taken < kMaxBroadcastsPerPass; ++taken) {
                try {
                    // TryReceive, not Available: an empty datagram reads as 0 bytes
                    // waiting and would block the queue behind it for good.
                    const auto datagram = socket->TryReceive();
                    // Nothing is waiting any more, which is the normal end of a pass.
                    if (!datagram) break;
                    const std::string_view raw(reinterpret_cast<const char*>(datagram->data.data()),
                                               datagram->data.size());
                    // A name in a legacy encoding still lists its robot, with U+FFFD
                    // where the bytes are not UTF-8.
                    const std::string text = engine::json::ReplaceInvalidUtf8(raw);
                    // One allowance per sender address covers both the parse error inside
                    // ProcessBroadcast and the receipt line below. A refusal silences the lines
                    // only; the broadcast is still processed.
                    const bool log = discoveryLines_.Allow(datagram->from.address);
                    ProcessBroadcast(text, log);
                    if (log) Log::Info("Received broadcast data: {}", engine::QuoteBounded(text));
                } catch (const std::exception& failure) {
                    if (discoveryLines_.Allow()) {
                        Log::Error("Error receiving broadcast: {}",
                                   engine::QuoteBounded(failure.what()));
                    }
                    // A failing socket ends this pass, not the routine: the next try comes after
                    // the wait, so a lasting error cannot spin through the whole bound.
                    break;
                }
            }
        }
        co_await engine::WaitForSeconds(kListenIntervalSeconds);
    }
}

// Takes broadcast text directly, without the socket, the UTF-8 repair or the per-sender allowance,
// so a parse error is logged each time.
void UIRobotServer::ProcessReceivedData(const std::string& json) {
    ProcessBroadcast(json, true);
}

void UIRobotServer::ProcessBroadcast(const std::string& json, bool log) {
    // Bad text is caught here rather than in the receive loop, whose handler would break off the
    // pass and leave the datagrams behind it waiting.
    try {
        const BroadcastData broadcast = BroadcastData::Parse(json);
        const std::string key = broadcast.data.Key();
        // The first broadcast under a key wins: repeats change neither the stored robot nor the
        // dropdown, so the list is not rebuilt for each one.
        if (robotInfoDict.contains(key)) return;
        // Entries are never removed, so the selected robot always stays listed.
        if (robotKeys_.size() >= kMaxRobots) {
            if (listFullLines_.Allow()) {
                Log::Warning("Robot list full ({} robots): not listing new robot {}", kMaxRobots,
                             engine::QuoteBounded(key));
            }
            return;
        }
        // The map serves the lookup on connect and the vector keeps the order of the dropdown.
        // Both must hold the same keys, and the vector must be filled before UpdateRobotList reads
        // it.
        robotInfoDict.emplace(key, broadcast.data);
        robotKeys_.push_back(key);
        UpdateRobotList();
        Log::Info("Added new robot: {}", engine::QuoteBounded(key));
    } catch (const std::exception& failure) {
        if (log)
            Log::Error("Error processing received data: {}", engine::QuoteBounded(failure.what()));
    }
}

// Gives the shown option's text, which is a robot key or the placeholder. Without a dropdown or
// with an index outside the options it gives an empty string, which OnConnectClick treats as no
// choice.
std::string UIRobotServer::SelectedText() const {
    const engine::Dropdown* dropdown = robotListDropdown.get();
    if (dropdown == nullptr) return {};
    const auto& options = dropdown->options();
    const int index = dropdown->value();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return {};
    return options[static_cast<std::size_t>(index)].text;
}

void UIRobotServer::UpdateRobotList() {
    engine::Dropdown* dropdown = robotListDropdown.get();
    if (dropdown == nullptr) return;
    // Read before ClearOptions, which removes the options this text comes from. The selection is
    // carried over by text, so it does not depend on the old index.
    const std::string selected = SelectedText();
    dropdown->ClearOptions();
    std::vector<std::string> texts;
    texts.reserve(robotKeys_.size() + 1);
    texts.emplace_back(kNoneOption);
    texts.insert(texts.end(), robotKeys_.begin(), robotKeys_.end());
    dropdown->AddOptions(texts);
    // The placeholder is the fallback when the old text is not found. With robots A and B listed
    // and B selected, the texts are None, A, B and the search stops at 2.
    int index = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == selected) {
            index = static_cast<int>(i);
            break;
        }
    }
    dropdown->setValue(index);
    dropdown->RefreshShownValue();
}

// Only logs the choice: OnConnectClick reads the dropdown afresh, so selecting an entry connects
// nothing.
void UIRobotServer::OnRobotSelected(int index) {
    const engine::Dropdown* dropdown = robotListDropdown.get();
    if (dropdown == nullptr) return;
    const auto& options = dropdown->options();
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    Log::Info("Selected robot: {}",
              engine::QuoteBounded(options[static_cast<std::size_t>(index)].text));
}

// One button serves both directions; isConnected decides which. A connect needs a listed robot, so
// the placeholder or an unknown key leaves everything as it is.
void UIRobotServer::OnConnectClick() {
    if (isConnected) {
        DisconnectFromRobot();
        return;
    }
    const std::string selected = SelectedText();
    if (selected.empty() || selected == kNoneOption) return;
    const auto found = robotInfoDict.find(selected);
    if (found != robotInfoDict.end()) ConnectToRobot(found->second);
}

void UIRobotServer::ConnectToRobot(const RobotInfo& robotInfo) {
    // The broadcast's address is the robot's own text: a link to one it cannot send to
    // would show teleoperation while every datagram fails.
    if (!RobotLinkCore::RobotEndPoint(robotInfo.robot_ip)) {
        Log::Alert("Cannot connect to robot {}: its address {} is not an IPv4 address",
                   engine::QuoteBounded(robotInfo.robot_name),
                   engine::QuoteBounded(robotInfo.robot_ip));
        return;
    }
    // A copy of the map's entry; the link later takes its address from here, not from the
    // dropdown.
    currentRobotInfo = robotInfo;
    isConnected = true;
    if (engine::Label* label = connectButtonText.get()) label->setText(kDisconnectText);
    // Locked while connected, so the operator cannot make the dropdown show a robot other than the
    // connected one.
    if (engine::Dropdown* dropdown = robotListDropdown.get()) dropdown->setInteractable(false);
    if (engine::Button* button = teleportButton.get()) button->setInteractable(true);
    if (PingColorMonitor* monitor = pingColorMonitor.get()) {
        monitor->gameObject().SetActive(true);
        monitor->SetConnectedDeviceIP(robotInfo.robot_ip);
    }
    Log::Info("Connected to robot: {}", engine::QuoteBounded(robotInfo.robot_name));
}

void UIRobotServer::DisconnectFromRobot() {
    // Must come before the reset below: StopTeleporting takes the robot's name for its log line
    // from currentRobotInfo, and it stops sampling before DestroyLink removes the link.
    if (isTeleporting_->load()) StopTeleporting();
    currentRobotInfo.reset();
    isConnected = false;
    if (engine::Label* label = connectButtonText.get()) label->setText(kConnectText);
    if (engine::Dropdown* dropdown = robotListDropdown.get()) dropdown->setInteractable(true);
    if (engine::Button* button = teleportButton.get()) button->setInteractable(false);
    DestroyLink();
    if (PingColorMonitor* monitor = pingColorMonitor.get()) {
        monitor->SetConnectedDeviceIP({});
        monitor->gameObject().SetActive(false);
    }
    if (EnergyBarManager* bars = energyBarManager.get()) bars->HideEnergyBars();
    Log::Info("Disconnected from robot");
}

void UIRobotServer::DestroyLink() {
    BodyTrackingUDPClient* link = bodyTrackingClient.get();
    // Without a link there is nothing to announce: a disconnect before the first start of
    // teleoperation, or a second call, raises no event.
    if (link == nullptr) return;
    // The destroy step runs at once; while the panel's own object is being
    // destroyed it runs in that same sweep, after this panel's.
    world().DestroyImmediate(*link);
    // Emptied before the event, so a handler that calls GetUDPClient already gets null.
    bodyTrackingClient.reset();
    OnUDPClientChanged.Invoke(nullptr);
}

void UIRobotServer::OnTeleportClick() {
    if (!isConnected || !currentRobotInfo) return;
    if (isTeleporting_->load()) {
        StopTeleporting();
    } else {
        StartTeleporting();
    }
}

void UIRobotServer::StartTeleporting() {
    // Set before sampling starts, so a sender that tests the flag finds it true from its first
    // tick.
    isTeleporting_->store(true);
    if (engine::Label* label = teleportButtonText.get()) label->setText(kStopTeleportText);

    // Only the first start after a connect builds the link; later starts reuse it, because
    // StopTeleporting leaves it in place.
    if (!bodyTrackingClient && currentRobotInfo) {
        BodyTrackingUDPClient& link = gameObject().AddComponent<BodyTrackingUDPClient>();
        bodyTrackingClient = &link;
        // The scene's own reference wins, and the world is searched only without one. Initialize
        // receives null when both searches find nothing.
        EnergyBarManager* bars = energyBarManager.get();
        if (bars == nullptr) bars = world().FindObjectOfType<EnergyBarManager>(false);
        if (bars == nullptr) bars = world().FindObjectOfType<EnergyBarManager>(true);
        link.Initialize(currentRobotInfo->robot_ip, bars);
        OnUDPClientChanged.Invoke(&link);
    }

    StartHighFrequencySampling();
    if (currentRobotInfo) {
        Log::Info("Started teleporting to robot: {} at {}",
                  engine::QuoteBounded(currentRobotInfo->robot_name),
                  engine::QuoteBounded(currentRobotInfo->robot_ip));
    }
}

void UIRobotServer::StopTeleporting() {
    // Cleared before the sampler is stopped, so a sender still running can already see the change.
    isTeleporting_->store(false);
    if (engine::Label* label = teleportButtonText.get()) label->setText(kTeleportText);
    StopHighFrequencySampling();
    if (currentRobotInfo)
        Log::Info("Stopped teleporting to robot: {}",
                  engine::QuoteBounded(currentRobotInfo->robot_name));
}

void UIRobotServer::StartHighFrequencySampling() {
    // The found sampler is kept in the member, so StopHighFrequencySampling reaches the same one;
    // an empty reference is searched for again at the next start.
    if (!bodyTrackerSampler)
        bodyTrackerSampler = world().FindObjectOfType<BodyTrackerSampler>(false);
    BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    if (sampler == nullptr) {
        Log::Warning(
            "[UIRobotServer] BodyTrackerSampler not found, high frequency sampling not started");
        return;
    }
    sampler->StartHighFrequencySampling();
    Log::Info("[UIRobotServer] High frequency sampling started");
}

void UIRobotServer::StopHighFrequencySampling() {
    BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    if (sampler == nullptr) return;
    sampler->StopHighFrequencySampling();
    Log::Info("[UIRobotServer] High frequency sampling stopped");
}

void UIRobotServer::OnDestroy() {
    isListening = false;
    if (broadcastListener_) {
        broadcastListener_->Close();
        broadcastListener_.reset();
    }
    // The sender must be stopped before the link it sends through goes.
    if (isTeleporting_->load()) StopHighFrequencySampling();
    DestroyLink();
}

}  // namespace teleop
