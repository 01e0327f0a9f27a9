/*
 * Builds the messages a simulated robot sends. The RobotData builders each fill one part and leave
 * the rest unset, and Reply wraps such data in a VRData with a header. They keep no state, so the
 * caller supplies the id and any thread may call them.
 */
#include "robot-sim/robot_replies.hpp"

#include <chrono>

namespace teleop::robot_sim {

VRData Reply(const RobotData& robotData, std::int64_t id) {
    VRData message = ReplyWithoutHeader(robotData);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Rounded down, so the remainder is never negative, as nanos requires: 12.25 seconds become 12
    // seconds and 250000000 nanos.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    Header* header = message.mutable_header();
    header->mutable_timestamp()->set_seconds(seconds.count());
    header->mutable_timestamp()->set_nanos(static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count()));
    header->set_id(id);
    return message;
}

VRData ReplyWithoutHeader(const RobotData& robotData) {
    VRData message;
    *message.mutable_robot_data() = robotData;
    return message;
}

// The values are appended in the given order and their number is not checked.
RobotData Currents(const std::vector<double>& motorCur, const std::vector<double>& eefCur) {
    RobotData data;
    for (double value : motorCur) data.add_motor_cur(value);
    for (double value : eefCur) data.add_eef_cur(value);
    return data;
}

RobotData ControlModeReport(const std::string& mode) {
    RobotData data;
    data.mutable_control_mode()->set_control_mode(mode);
    return data;
}

// Leaves the measured values unset; RobotPeer::Tick adds them to the final report.
RobotData DiagnosisReport(Status status, double progress, const std::string& message) {
    RobotData data;
    DelayedDiagnosisResult* result = data.mutable_delayed_diagnosis_result();
    result->set_status(status);
    result->set_progress(progress);
    result->set_message(message);
    return data;
}

RobotData ItemMassForceAnswer(ItemMassForceOperation operation,
                              ItemMassForceResponse_OperationStatus status, int recordCount) {
    RobotData data;
    ItemMassForceResponse* response = data.mutable_item_mass_force_response();
    response->set_operation(operation);
    response->set_status(status);
    // Sample records that differ by index: the second is "case 2" with mass 1.0 and a z force of
    // -2.0.
    for (int i = 0; i < recordCount; ++i) {
        ItemMassForce* record = response->add_item_mass_forces();
        record->set_case_name("case " + std::to_string(i + 1));
        record->set_item_mass(0.5 * (i + 1));
        record->set_lforce_z(-1.0 * (i + 1));
    }
    return data;
}

// Each joint gets a different value, so a mix-up of the order shows. With base 0 the arms run from
// -1.5 to 1.75 and the hands from -0.2 to 0.35.
RobotData FullCurrents(double base) {
    std::vector<double> motor;
    std::vector<double> eef;
    for (int i = 0; i < 14; ++i) motor.push_back(base + 0.25 * i - 1.5);
    for (int i = 0; i < 12; ++i) eef.push_back(base + 0.05 * i - 0.2);
    return Currents(motor, eef);
}

}  // namespace teleop::robot_sim
