/*
 * Runs the main-thread side of the robot link. Initialize opens the shared core and starts a
 * thread that fills the core's two locked queues; Update drains them each frame, turning motor
 * currents into energy bar updates and control modes or diagnosis results into events. The frame
 * time of the last currents passed on drives a time-out that hides the bars. The receive thread
 * co-owns the core and never touches this component, so destruction can stop waiting for it after
 * a bounded time.
 */
#include "link/body_tracking_udp_client.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "engine/core/time.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"
#include "overlays/motor_data.hpp"
#include "wire/enum_names.hpp"

namespace teleop {

namespace {

using engine::FailureText;
using engine::Log;

// Bounds how long destroying the component can stall the main thread.
constexpr std::chrono::milliseconds kReceiveJoinLimit{1000};
// The currents of a whole robot (26 values) fit; a datagram of 8000 doubles does not.
constexpr std::size_t kMaxLoggedJsonChars = 1024;

// A double beyond float's range becomes an infinity of its sign (the plain
// cast is undefined there); NaN stays NaN.
float NarrowToFloat(double value) {
    // NaN fails both comparisons and reaches the cast, which is defined for it. 1e39 lies above
    // float's maximum of about 3.4e38 and returns plus infinity.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Keeps order and count. An empty field gives an empty vector, which ProcessRobotData treats as
// nothing received.
std::vector<float> Narrowed(const google::protobuf::RepeatedField<double>& values) {
    std::vector<float> narrowed;
    narrowed.reserve(static_cast<std::size_t>(values.size()));
    for (double value : values) narrowed.push_back(NarrowToFloat(value));
    return narrowed;
}

// The cast matters where char is signed: std::isspace is undefined for negative values other than
// EOF, and bytes of non-ASCII text would be negative.
bool IsWhiteSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Trims both ends and lowers the case, so " Follow\n" becomes "follow". For text of white space
// alone, first ends at the end and last at the beginning; the first < last test then yields an
// empty string instead of building one from a reversed range.
std::string NormalisedMode(const std::string& raw) {
    auto first = std::find_if_not(raw.begin(), raw.end(), IsWhiteSpace);
    auto last = std::find_if_not(raw.rbegin(), raw.rend(), IsWhiteSpace).base();
    std::string mode = first < last ? std::string(first, last) : std::string();
    std::transform(mode.begin(), mode.end(), mode.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return mode;
}

}  // namespace

// The three events are references into the core, so core_ has to be initialised first. Members are
// initialised in declaration order, which means core_ must stay declared above them in the class.
BodyTrackingUDPClient::BodyTrackingUDPClient()
    : core_(std::make_shared<RobotLinkCore>()),
      OnControlModeChanged(core_->OnControlModeChanged),
      OnDelayedDiagnosisResultReceived(core_->OnDelayedDiagnosisResultReceived),
      OnItemMassForceResponseReceived(core_->OnItemMassForceResponseReceived) {}

// Covers an object destroyed without OnDestroy; after OnDestroy the call returns at once.
BodyTrackingUDPClient::~BodyTrackingUDPClient() {
    Shutdown();
}

// Exceptions are logged here and do not reach the caller. One from the first block ends the method
// before the receive thread starts. An empty energyBarManagerRef leaves the present manager in
// place.
void BodyTrackingUDPClient::Initialize(const std::string& ip,
                                       engine::Ref<EnergyBarManager> energyBarManagerRef) {
    serverIP_ = ip;
    try {
        core_->Open(ip);
        Log::Info(
            "[BodyTrackingUDPClient] UDP Client initialized successfully with IP: {}, Local port: "
            "{}",
            engine::QuoteBounded(serverIP_), core_->localPort());
        core_->FetchControllers();
        if (energyBarManagerRef) {
            energyBarManager_ = energyBarManagerRef;
            Log::Info("[BodyTrackingUDPClient] EnergyBarManager manually assigned");
        }
    } catch (...) {
        // The message may quote the robot's address as its broadcast gave it.
        Log::Error("[BodyTrackingUDPClient] Failed to initialize UDP client: {}",
                   engine::QuoteBounded(FailureText(std::current_exception())));
        return;
    }

    // Set before the thread exists, so the thread cannot start and still see the old value.
    core_->isReceiving.store(true);
    try {
        // The lambda copies the shared pointer and does not capture this, so the core outlives the
        // thread even when the component is gone.
        receiveThread_ = engine::BackgroundThread::Start(
            "UDPReceiver", engine::ThreadPriority::Normal, [core = core_] { core->ReceiveData(); });
        Log::Info("[BodyTrackingUDPClient] UDP Receiver thread started for port {}",
                  core_->localPort());
    } catch (...) {
        Log::Error("[BodyTrackingUDPClient] Failed to initialize UDP receiver: {}",
                   FailureText(std::current_exception()));
    }
}

// Unlike Initialize, this also accepts an empty reference. Robot data then skips the bars but
// still updates the control mode.
void BodyTrackingUDPClient::SetEnergyBarManager(engine::Ref<EnergyBarManager> energyBarManagerRef) {
    energyBarManager_ = energyBarManagerRef;
    Log::Info("[BodyTrackingUDPClient] EnergyBarManager manually set");
}

// Data goes before the time-out check: after a long frame, currents already waiting in the queue
// refresh the time stamp before it is judged.
void BodyTrackingUDPClient::Update() {
    ProcessRobotDataQueue();
    ProcessDiagnosisResultQueue();
    CheckRobotDataTimeout();
}

void BodyTrackingUDPClient::ProcessRobotDataQueue() {
    ReportDrops();
    // Held for the whole drain: the receive thread waits at its next append.
    std::lock_guard lock(core_->robotDataQueueLock);
    while (!core_->robotDataQueue.empty()) {
        std::shared_ptr<const RobotData> robotData = std::move(core_->robotDataQueue.front());
        core_->robotDataQueue.pop_front();
        // Allow is asked once per item, so the lines it governs appear together or not at all.
        // Errors are logged regardless.
        ProcessRobotData(*robotData, itemLines_.Allow());
    }
}

void BodyTrackingUDPClient::ReportDrops() {
    const auto now = std::chrono::steady_clock::now();
    // A default time point means nothing was reported yet, so the first drops are warned about
    // immediately. Returning here leaves the counts untaken: after a warning at 10.0 s, drops at
    // 10.3 s are reported in the first frame from 11.0 s on.
    if (lastDropReport_ != std::chrono::steady_clock::time_point{} &&
        now - lastDropReport_ < std::chrono::seconds(1))
        return;
    const std::uint64_t robotData = core_->TakeUnreportedRobotDataDrops();
    const std::uint64_t results = core_->TakeUnreportedDiagnosisDrops();
    // The time is not stamped without drops, so a quiet spell never delays the next warning.
    if (robotData == 0 && results == 0) return;
    lastDropReport_ = now;
    Log::Warning(
        "[BodyTrackingUDPClient] Receive queues full: dropped the {} oldest robot data and {} "
        "oldest diagnosis results",
        robotData, results);
}

// Currents and control mode are handled independently, and a missing manager skips just the
// currents. The catch confines a failure to this item, so the drain goes on with the next.
void BodyTrackingUDPClient::ProcessRobotData(const RobotData& robotData, bool log) {
    EnergyBarManager* bars = energyBarManager_.get();
    try {
        if (bars == nullptr) {
            if (log) Log::Warning("EnergyBarManager is null, cannot update motor data");
        } else {
            if (log) {
                Log::Info("[BodyTrackingUDPClient] EnergyBarManager found: {}, IsVisible: {}",
                          bars->name(), engine::BoolText(bars->IsVisible()));
            }
            MotorData motorData;
            motorData.motor_cur = Narrowed(robotData.motor_cur());
            if (log && !motorData.motor_cur.empty()) {
                Log::Info("[BodyTrackingUDPClient] Received motor_cur data: {} values",
                          motorData.motor_cur.size());
            } else if (log) {
                Log::Info("[BodyTrackingUDPClient] No motor_cur data received");
            }
            motorData.eef_cur = Narrowed(robotData.eef_cur());
            if (log && !motorData.eef_cur.empty()) {
                Log::Info("[BodyTrackingUDPClient] Received eef_cur data: {} values",
                          motorData.eef_cur.size());
            } else if (log) {
                Log::Info("[BodyTrackingUDPClient] No eef_cur data received");
            }
            if (!motorData.motor_cur.empty() || !motorData.eef_cur.empty()) {
                const std::string json = ToJson(motorData);
                if (log) {
                    Log::Info(
                        "[BodyTrackingUDPClient] About to call energyBarManager.UpdateMotorData "
                        "with: {}",
                        engine::QuoteBounded(json, kMaxLoggedJsonChars));
                }
                bars->UpdateMotorData(json);
                // Stamped only after currents reached the bars. Data that carries a control mode
                // alone does not keep the bars visible.
                lastRobotDataTime_ = engine::Time::time();
                if (log) {
                    Log::Info(
                        "[BodyTrackingUDPClient] Updated motor data - motor_cur: {}, eef_cur: {}",
                        motorData.motor_cur.size(), motorData.eef_cur.size());
                }
            } else if (log) {
                Log::Info(
                    "[BodyTrackingUDPClient] No motor data to update - both motor_cur and eef_cur "
                    "are empty");
            }
        }

        if (robotData.has_control_mode() && !robotData.control_mode().control_mode().empty()) {
            const std::string& raw = robotData.control_mode().control_mode();
            if (log) {
                Log::Info("[BodyTrackingUDPClient] Received control mode: {}",
                          engine::QuoteBounded(raw));
            }
            std::string mode = NormalisedMode(raw);
            // Compares normalised text. The mode starts as "follow", so a first "Follow" from the
            // robot raises no event.
            if (mode != currentControlMode_) {
                if (log) {
                    Log::Info(
                        "[BodyTrackingUDPClient] Control mode changed from {} to {} (raw: {})",
                        engine::QuoteBounded(currentControlMode_), engine::QuoteBounded(mode),
                        engine::QuoteBounded(raw));
                }
                // Stored before the event, so listeners that query the client see the new mode,
                // and a throwing listener does not cause the same change to be raised again by the
                // next item.
                currentControlMode_ = std::move(mode);
                OnControlModeChanged.Invoke(currentControlMode_);
            }
        }
    } catch (...) {
        Log::Error("[BodyTrackingUDPClient] Error processing robot data: {}",
                   engine::QuoteBounded(FailureText(std::current_exception())));
    }
}

void BodyTrackingUDPClient::ProcessDiagnosisResultQueue() {
    std::lock_guard lock(core_->diagnosisResultQueueLock);
    while (!core_->diagnosisResultQueue.empty()) {
        std::shared_ptr<const DelayedDiagnosisResult> result =
            std::move(core_->diagnosisResultQueue.front());
        core_->diagnosisResultQueue.pop_front();
        // The result is held for this iteration only; a listener that needs it later must copy it.
        ProcessDelayedDiagnosisResult(*result, itemLines_.Allow());
    }
}

void BodyTrackingUDPClient::ProcessDelayedDiagnosisResult(const DelayedDiagnosisResult& result,
                                                          bool log) {
    try {
        if (log) {
            Log::Info(
                "[BodyTrackingUDPClient] Received DelayedDiagnosisResult: Status={}, Progress={}, "
                "Message={}",
                wire::EnumName<Status>(result.status()), result.progress(),
                engine::QuoteBounded(result.message()));
        }
        OnDelayedDiagnosisResultReceived.Invoke(result);
    } catch (...) {
        Log::Error("[BodyTrackingUDPClient] Failed to process DelayedDiagnosisResult: {}",
                   engine::QuoteBounded(FailureText(std::current_exception())));
    }
}

void BodyTrackingUDPClient::CheckRobotDataTimeout() {
    EnergyBarManager* bars = energyBarManager_.get();
    if (bars == nullptr || !bars->IsVisible() || lastRobotDataTime_ <= 0.0) return;
    // With the last currents at 12.0 s, the bars go in the first frame past 17.0 s.
    if (engine::Time::time() - lastRobotDataTime_ > ROBOT_DATA_TIMEOUT) {
        bars->HideEnergyBars();
        // Zero disarms the check until new currents arrive; otherwise bars shown again by other
        // means would be hidden in the next frame.
        lastRobotDataTime_ = 0.0;
    }
}

void BodyTrackingUDPClient::OnDestroy() {
    Shutdown();
}

void BodyTrackingUDPClient::Shutdown() {
    // OnDestroy and the destructor both end up here, and the second call must do nothing.
    if (shutDown_) return;
    shutDown_ = true;
    // Cleared before the close, so a receive woken by it finds the flag already false.
    core_->isReceiving.store(false);
    core_->Close();
    // On time-out the thread is detached; it still co-owns the core.
    if (receiveThread_.Joinable()) receiveThread_.JoinFor(kReceiveJoinLimit);
}

}  // namespace teleop
