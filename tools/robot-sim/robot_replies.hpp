#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "hand_wrench_srv.pb.h"

namespace teleop::robot_sim {

// Builders of what the robot sends back. Each RobotData builder sets only its
// own part; combine them with MergeFrom or build a RobotData by hand.
VRData Reply(const RobotData& robotData, std::int64_t id);
// The same content without a header: the link must drop it.
VRData ReplyWithoutHeader(const RobotData& robotData);

RobotData Currents(const std::vector<double>& motorCur, const std::vector<double>& eefCur);
RobotData ControlModeReport(const std::string& mode);
RobotData DiagnosisReport(Status status, double progress, const std::string& message = {});
RobotData ItemMassForceAnswer(ItemMassForceOperation operation,
                              ItemMassForceResponse_OperationStatus status, int recordCount = 0);

// 14 arm and 12 hand currents, as the robot reports them.
RobotData FullCurrents(double base = 0.0);

}  // namespace teleop::robot_sim
