// A record becomes the Pose the robot gets.
#include "link/tracker_joint_record.hpp"

#include <gtest/gtest.h>

namespace teleop {
namespace {

TEST(PoseFromTrackerJointRecord, ARecordMadeHereWithOnlyPositionXKeepsAnAllZeroRotation) {
    TrackerJointRecord record;
    record.localPose.posX = 1.0;
    const Pose pose = ToPose(record);
    EXPECT_EQ(pose.pos_x(), 1.0);
    EXPECT_EQ(pose.rot_qw(), 0.0);
    // The explicit length 9 is needed because the expected bytes contain zeros, at which a plain C
    // string would end. Comparing the whole message shows that the zero rotation adds nothing to
    // it.
    EXPECT_EQ(pose.SerializeAsString(), std::string("\x09\0\0\0\0\0\0\xF0\x3F", 9));
}

TEST(PoseFromTrackerJointRecord, OnlyTheLocalPoseIsSent) {
    TrackerJointRecord record;
    record.role = TrackerJointRole::RightHand;
    record.action = TrackerJointActionToe | TrackerJointActionHeel;
    // The 9s appear nowhere in the local pose, so a value taken from the wrong pose shows up at
    // once. The leading 5 is the same in both poses and is not compared below.
    record.globalPose = {5, 9, 9, 9, 9, 9, 9, 9};
    record.localPose = {5, 1, 2, 3, 0.1, 0.2, 0.3, 0.9};
    const Pose pose = ToPose(record);
    EXPECT_EQ(std::vector<double>({pose.pos_x(), pose.pos_y(), pose.pos_z(), pose.rot_qx(),
                                   pose.rot_qy(), pose.rot_qz(), pose.rot_qw()}),
              std::vector<double>({1, 2, 3, 0.1, 0.2, 0.3, 0.9}));
}

}  // namespace
}  // namespace teleop
