/*
 * Plays a robot for an operator program, with two threads that share their state under mutex_. The
 * link's receive thread enters through OnDatagram, which counts what came, remembers the sender
 * and the time, and passes commands on to HandleCommand. The worker thread calls Tick every few
 * milliseconds for what falls due by time: mode switches, state messages, diagnosis reports,
 * per-second counts and discovery broadcasts. Replies from both threads go out through
 * SendReplyLocked, where the fault switches apply. Due times are seconds since construction, as
 * Now gives them.
 */
#include "robot-sim/robot_peer.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <span>
#include <thread>
#include <utility>

#include "engine/io/log.hpp"
#include "robot-sim/robot_replies.hpp"

namespace teleop::robot_sim {

// Counts of the second in progress, guarded by mutex_. Tick moves them into the lastSecond fields
// and zeroes them, so a new kind needs a field here, a KindCount in PeerStatistics and a roll call
// in Tick.
struct RobotPeer::Kinds {
    std::uint64_t fullBody = 0, upperBody = 0, controller = 0, controlModeCommands = 0,
                  diagnosisCommands = 0, itemMassForceRequests = 0, malformed = 0,
                  withoutHeader = 0;
};

namespace {

constexpr double kDiagnosisReportInterval = 0.2;
constexpr int kFinalReportRepeats = 3;  // a final status may be lost on the way

// The list must not be empty: the constructor takes its first record, the one without load, as the
// active item.
std::vector<ItemMassForce> InitialRecords() {
    struct Row {
        const char* name;
        const char* description;
        double mass, fx, fy, fz;
    };
    const Row rows[] = {
        {"empty hands", "no load", 0.0, 0.0, 0.0, 0.0},
        {"tool case", "case with handle, both hands", 2.4, 0.0, 0.0, -11.8},
        {"water bottle", "one hand, upright", 0.55, 0.0, 0.0, -5.4},
    };
    std::vector<ItemMassForce> records;
    for (const Row& row : rows) {
        ItemMassForce& record = records.emplace_back();
        record.set_case_name(row.name);
        record.set_description(row.description);
        record.set_item_mass(row.mass);
        record.set_lforce_x(row.fx);
        record.set_lforce_y(row.fy);
        record.set_lforce_z(row.fz);
    }
    return records;
}

// The mass check in HandleItemMassForce would let an infinite mass through, and the forces have no
// other check, so all four values are tested here.
bool Finite(const ItemMassForce& item) {
    return std::isfinite(item.item_mass()) && std::isfinite(item.lforce_x()) &&
           std::isfinite(item.lforce_y()) && std::isfinite(item.lforce_z());
}

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be, hence the step through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

RobotPeer::RobotPeer(RobotPeerOptions options)
    : options_(std::move(options)),
      start_(std::chrono::steady_clock::now()),
      link_(std::make_unique<RobotSim>(options_.address, options_.port)),
      random_(options_.seed),
      window_(std::make_unique<Kinds>()) {
    stats_.controlMode = options_.initialControlMode;
    stats_.itemRecords = InitialRecords();
    stats_.activeItem = stats_.itemRecords.front();
    link_->SetRecording(false);
    // Set only after stats_ and window_ are filled: from here on OnDatagram may run on the receive
    // thread at any time.
    link_->SetOnReceived([this](const ReceivedDatagram& datagram) { OnDatagram(datagram); });
    // Port 0 lets the system pick a free port; broadcasts only need a source address.
    discoverySocket_.Bind(options_.address, 0);
    // Started last, as Run uses the members set up above at once.
    worker_ = engine::BackgroundThread::Start("RobotPeer", engine::ThreadPriority::Normal,
                                              [this] { Run(); });
}

RobotPeer::~RobotPeer() {
    // Run looks at the flag between ticks, so Join waits for at most the current Tick and one
    // sleep.
    running_->store(false);
    worker_.Join();
    // Without this reset link_ would be destroyed after mutex_, stats_ and window_, which are
    // declared later, and a late datagram would reach OnDatagram with those gone.
    link_.reset();  // joins the receive thread: no callback runs after this
}

// Measured on the steady clock, so changes of the wall clock do not shift due times. It is never
// negative, which lets lastHeard_ use -1 for "nobody heard yet".
double RobotPeer::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string RobotPeer::DiscoveryText() const {
    nlohmann::ordered_json text;
    text["data"]["robot_name"] = options_.name;
    text["data"]["robot_ip"] = options_.address;
    return text.dump();
}

// Returns a copy made under the lock, so the counters in it belong to one moment.
PeerStatistics RobotPeer::Statistics() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// Locked because both threads read the share in SendReplyLocked. After the clamp 0 drops nothing
// and 1 drops every reply, as the draws lie in [0, 1).
void RobotPeer::SetDropShare(double share) {
    std::lock_guard lock(mutex_);
    options_.dropShare = std::clamp(share, 0.0, 1.0);
}

// Replies held back this way count as repliesDropped; commands are still carried out and counted.
void RobotPeer::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    options_.silent = silent;
}

void RobotPeer::SetMalformedShare(double share) {
    std::lock_guard lock(mutex_);
    options_.malformedShare = std::clamp(share, 0.0, 1.0);
}

Result RobotPeer::DiagnosisValues(std::uint64_t run) {
    // Loopback has next to no delay; the values wander a little from run to run.
    const double wobble = 0.001 * static_cast<double>(run % 7);
    Result result;
    result.set_bias_calib(0.0123 + wobble);
    result.set_time_delay_calib(0.0425 + wobble);
    result.set_bandwidth(12.5 - 10.0 * wobble);
    result.set_mean_coherence(0.934 - wobble);
    return result;
}

// Depends on the time alone, so a test can compute the expected currents itself. The order is
// seven joints of side 0, seven of side 1, then six fingers for each side.
RobotData RobotPeer::CurrentsAt(double t) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // Per arm joint: holding load and swing (amperes), pitch, roll, yaw, forearm, hand
    // yaw, roll, pitch; the bars are full at 63.5, 15, 15, 15, 3, 3, 3.
    constexpr double kHold[7] = {14.0, 3.0, 1.2, 4.5, 0.4, 0.3, 0.5};
    constexpr double kSwing[7] = {6.0, 2.0, 1.5, 2.5, 0.6, 0.5, 0.7};
    std::vector<double> motor;
    for (int side = 0; side < 2; ++side) {
        // The second side is mirrored in sign and shifted in phase. At t = 0 the first joint of
        // side 0 has phase 0 and gives 14.0 A; that of side 1 gives -(14.0 + 6.0 * sin(1.9)),
        // about -19.7 A.
        const double sign = side == 0 ? 1.0 : -1.0;
        for (int j = 0; j < 7; ++j) {
            const double phase = 0.7 * j + 1.9 * side;
            motor.push_back(sign * (kHold[j] + kSwing[j] * std::sin(kTwoPi * 0.25 * t + phase)));
        }
    }
    // Fingers (full at 0.6 A): a slow grip cycle.
    std::vector<double> eef;
    for (int side = 0; side < 2; ++side) {
        for (int f = 0; f < 6; ++f) {
            // grip runs from 0 to 1 over a 10 second cycle, so a finger stays between 0.05 and
            // 0.40 A.
            const double grip = 0.5 + 0.5 * std::sin(kTwoPi * 0.1 * t + 0.4 * f + side);
            eef.push_back(0.05 + 0.35 * grip);
        }
    }
    return Currents(motor, eef);
}

// Runs on the link's receive thread and holds mutex_ throughout, including any reply that
// HandleCommand sends. Datagrams that did not parse or lack a header return early: they neither
// change the operator nor count as hearing from it.
void RobotPeer::OnDatagram(const ReceivedDatagram& datagram) {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<const VRData>& message = datagram.message;
    if (!message) {
        ++window_->malformed;
        ++stats_.malformed.total;
        return;
    }
    if (!message->has_header()) {
        ++window_->withoutHeader;
        ++stats_.withoutHeader.total;
        return;
    }
    // Replies go to the latest valid sender. An empty operator_ differs from any address, so the
    // first datagram takes this path too. Setting lastId_ to 0 makes the next id a new baseline
    // instead of a gap.
    if (operator_ != datagram.from) {
        operator_ = datagram.from;
        lastId_ = 0;
    }
    const std::int64_t id = message->header().id();
    // 0 means no id seen yet. After id 5, id 9 counts one gap and 3 missing ids; a following 7
    // counts as out of order and leaves lastId_ at 9. The late id is not taken off missingIds.
    if (lastId_ != 0) {
        if (id > lastId_ + 1) {
            ++stats_.idGaps;
            stats_.missingIds += static_cast<std::uint64_t>(id - lastId_ - 1);
        } else if (id <= lastId_) {
            ++stats_.idsOutOfOrder;
        }
    }
    lastId_ = std::max(lastId_, id);
    lastHeard_ = Now();

    // The parts are tested independently, as one message may carry several of them.
    if (message->has_full_body()) {
        ++window_->fullBody;
        ++stats_.fullBody.total;
        ++stats_.poseCount;
        const auto& poses = message->full_body().full_body();
        stats_.lastPoseEntries = static_cast<std::size_t>(poses.size());
        // The foot flags travel in the position of entry 24, with anything above 0.5 meaning on
        // the ground. With another number of entries the previous flags stay.
        if (poses.size() == 25) {
            stats_.leftFootOnGround = poses[24].pos_x() > 0.5;
            stats_.rightFootOnGround = poses[24].pos_y() > 0.5;
        }
    }
    if (message->has_upper_body()) {
        ++window_->upperBody;
        ++stats_.upperBody.total;
    }
    if (message->has_controller()) {
        ++window_->controller;
        ++stats_.controller.total;
    }
    HandleCommand(*message);
}

// Called by OnDatagram with mutex_ held, so it must not lock again and replies through
// SendReplyLocked.
void RobotPeer::HandleCommand(const VRData& message) {
    const double now = Now();
    if (message.has_vr_command()) {
        const VrCommandData& command = message.vr_command();
        const std::string mode = Lower(command.control_mode().control_mode());
        // An unset control mode reads as an empty string, so a command that carries only an item
        // request is not counted as a mode command.
        if (!mode.empty()) {
            ++window_->controlModeCommands;
            ++stats_.controlModeCommands.total;
            const bool known = mode == "follow" || mode == "incremental";
            // A repeat of the pending mode must not move modeDue_, or an operator that keeps
            // resending the command would put the switch off forever. Unknown modes are counted
            // but change nothing.
            if (known && mode != stats_.controlMode && mode != stats_.pendingControlMode) {
                stats_.pendingControlMode = mode;
                modeDue_ = now + options_.modeSwitchDelaySeconds;
            }
        }
        if (command.has_item_mass_force_request()) {
            ++window_->itemMassForceRequests;
            ++stats_.itemMassForceRequests.total;
            HandleItemMassForce(command.item_mass_force_request());
        }
    }
    if (message.has_delayed_diagnosis_command()) {
        ++window_->diagnosisCommands;
        ++stats_.diagnosisCommands.total;
        if (message.delayed_diagnosis_command().run()) {
            // The operator resends the start until the progress shows: one run only.
            if (!stats_.diagnosisRunning) {
                stats_.diagnosisRunning = true;
                stats_.diagnosisProgress = 0.0;
                diagnosisStart_ = now;
                // Due at once, so the next Tick sends the first progress report.
                nextDiagnosisReport_ = now;
                // Drops repeats still owed from an earlier run, which the operator could take for
                // the result of this one.
                finalReportsLeft_ = 0;
            }
        } else {
            // A stop while idle is not counted but is still confirmed, with the progress last
            // reached.
            if (stats_.diagnosisRunning) ++stats_.diagnosesStopped;
            stats_.diagnosisRunning = false;
            finalReportsLeft_ = 0;
            // A stop is confirmed as a kill without a message, once per command.
            SendReplyLocked(DiagnosisReport(FORCE_KILLED, stats_.diagnosisProgress));
        }
    }
}

// Needs mutex_ held. Sends one answer for each request, with the operation echoed so that the
// operator can match them.
void RobotPeer::HandleItemMassForce(const ItemMassForceRequest& request) {
    RobotData answer;
    ItemMassForceResponse* response = answer.mutable_item_mass_force_response();
    response->set_operation(request.operation());
    if (request.operation() == GET) {
        ++stats_.itemGets;
        response->set_status(ItemMassForceResponse::SUCCESS);
        for (const ItemMassForce& record : stats_.itemRecords) {
            *response->add_item_mass_forces() = record;
        }
    } else if (request.operation() == SET && request.has_data() && Finite(request.data()) &&
               request.data().item_mass() >= 0.0) {
        ++stats_.itemSets;
        const ItemMassForce& data = request.data();
        // A named record is stored (replacing one of the same name); an unnamed one is
        // only applied to the hands.
        if (!data.case_name().empty()) {
            // Names are compared exactly, unlike control modes. A set for "tool case" replaces
            // that record and keeps three; a set for "Tool Case" adds a fourth.
            auto same = std::find_if(
                stats_.itemRecords.begin(), stats_.itemRecords.end(),
                [&](const ItemMassForce& r) { return r.case_name() == data.case_name(); });
            if (same != stats_.itemRecords.end()) {
                *same = data;
            } else {
                stats_.itemRecords.push_back(data);
            }
        }
        stats_.activeItem = data;
        response->set_status(ItemMassForceResponse::SUCCESS);
    } else {
        ++stats_.itemRejected;
        response->set_status(ItemMassForceResponse::INVALID_REQUEST);
        response->set_description("set needs finite values and a mass of 0 or more");
    }
    SendReplyLocked(answer);
}

// Needs mutex_ held, as it uses random_, options_ and stats_. Without an operator it returns
// before any count or random draw.
void RobotPeer::SendReplyLocked(const RobotData& data) {
    if (!operator_) return;
    std::uniform_real_distribution<double> share(0.0, 1.0);
    // The malformed share applies to what survives this draw: with a drop share of 0.2 and a
    // malformed share of 0.5, about 0.4 of the replies go out broken.
    if (options_.silent || share(random_) < options_.dropShare) {
        ++stats_.repliesDropped;
        return;
    }
    try {
        if (share(random_) < options_.malformedShare) {
            // A field tag with a length far beyond the datagram: never parses.
            static constexpr std::uint8_t kBroken[] = {0x2A, 0xFF, 0xFF, 0xFF, 0x0F, 0x01};
            link_->SendRaw(std::span(kBroken), *operator_);
            ++stats_.malformedSent;
            return;
        }
        // The id is taken only here, so dropped and malformed replies leave no hole in the robot's
        // own ids. NextId locks the link's mutex while mutex_ is held; the link calls OnDatagram
        // without its own lock, so the two cannot deadlock.
        link_->Send(Reply(data, link_->NextId()), *operator_);
        ++stats_.repliesSent;
    } catch (const std::exception& e) {
        engine::Log::Warning("[RobotPeer] Reply failed: {}", e.what());
    }
}

// One pass over the timed jobs on the worker thread. The mode switch comes before the state
// message, so a state sent in the same pass already shows the new mode.
void RobotPeer::Tick() {
    const double now = Now();
    std::string broadcast;
    {
        std::lock_guard lock(mutex_);
        if (!stats_.pendingControlMode.empty() && now >= modeDue_) {
            // The exchange also empties pendingControlMode, which marks that no switch is waiting.
            stats_.controlMode = std::exchange(stats_.pendingControlMode, {});
            ++stats_.controlModeSwitches;
        }
        const bool heard = lastHeard_ >= 0.0 && now - lastHeard_ < kLinkQuietSeconds;
        if (heard && now >= nextState_) {
            RobotData state = CurrentsAt(now);
            state.mutable_control_mode()->set_control_mode(stats_.controlMode);
            SendReplyLocked(state);
            ++stats_.stateMessagesSent;
            // On the rate's grid; after a stall (or a fresh link) start it afresh.
            const double interval = 1.0 / std::max(options_.stateRateHz, 1.0);
            nextState_ += interval;
            // Without this a long silence would be made up for by a burst, one message per Tick.
            if (nextState_ < now) nextState_ = now + interval;
        }
        if (stats_.diagnosisRunning && now >= nextDiagnosisReport_) {
            const double elapsed = now - diagnosisStart_;
            const double length = std::max(options_.diagnosisSeconds, 0.1);
            if (elapsed < length) {
                // With a length of 3 seconds, 1.2 seconds elapsed report 40 percent.
                stats_.diagnosisProgress = std::min(100.0, 100.0 * elapsed / length);
                SendReplyLocked(
                    DiagnosisReport(IN_PROGRESS, stats_.diagnosisProgress, "measuring delay"));
            } else {
                stats_.diagnosisRunning = false;
                stats_.diagnosisProgress = 100.0;
                ++stats_.diagnosesCompleted;
                finalReport_ = DiagnosisReport(SUCCESS, 100.0, "done");
                *finalReport_.mutable_delayed_diagnosis_result()->mutable_result() =
                    DiagnosisValues(stats_.diagnosesCompleted);
                finalReportsLeft_ = kFinalReportRepeats;
            }
            // After completion the next report is due now, so the block below sends the first
            // final report in this same pass; the repeats follow 0.2 seconds apart.
            nextDiagnosisReport_ = stats_.diagnosisRunning ? now + kDiagnosisReportInterval : now;
        }
        if (finalReportsLeft_ > 0 && now >= nextDiagnosisReport_) {
            // The stored report is sent again unchanged, while each copy gets a header id of its
            // own.
            SendReplyLocked(finalReport_);
            --finalReportsLeft_;
            nextDiagnosisReport_ = now + kDiagnosisReportInterval;
        }
        if (now >= nextSecond_) {
            auto roll = [](KindCount& count, std::uint64_t& window) {
                count.lastSecond = std::exchange(window, 0);
            };
            roll(stats_.fullBody, window_->fullBody);
            roll(stats_.upperBody, window_->upperBody);
            roll(stats_.controller, window_->controller);
            roll(stats_.controlModeCommands, window_->controlModeCommands);
            roll(stats_.diagnosisCommands, window_->diagnosisCommands);
            roll(stats_.itemMassForceRequests, window_->itemMassForceRequests);
            roll(stats_.malformed, window_->malformed);
            roll(stats_.withoutHeader, window_->withoutHeader);
            // Steps by whole seconds so that the windows do not drift with the time a Tick takes.
            nextSecond_ += 1.0;
        }
        if (!options_.discoveryAddress.empty() && now >= nextBroadcast_) {
            // Only the text is made under the lock. It is sent after the unlock, so a slow send
            // cannot hold up OnDatagram or callers of Statistics.
            broadcast = DiscoveryText();
            ++stats_.broadcastsSent;
            nextBroadcast_ = now + std::max(options_.discoveryIntervalSeconds, 0.05);
        }
    }
    if (!broadcast.empty()) {
        try {
            discoverySocket_.SendTo(
                std::span(reinterpret_cast<const std::uint8_t*>(broadcast.data()),
                          broadcast.size()),
                options_.discoveryAddress, options_.discoveryPort);
        } catch (const std::exception& e) {
            engine::Log::Warning("[RobotPeer] Discovery broadcast failed: {}", e.what());
        }
    }
}

void RobotPeer::Run() {
    using namespace std::chrono_literals;
    while (running_->load()) {
        Tick();
        // The sleep bounds how late a due job starts, and is short against the 20 ms between state
        // messages at the default rate.
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace teleop::robot_sim
