/*
 * Copies the seven numbers of a record's local pose into a Pose message unchanged; ToPose fills a
 * fresh message through FillPose and returns it.
 */
#include "link/tracker_joint_record.hpp"

namespace teleop {

void FillPose(const TrackerJointRecord& record, Pose& pose) {
    const TrackerJointPose& local = record.localPose;
    pose.set_pos_x(local.posX);
    pose.set_pos_y(local.posY);
    pose.set_pos_z(local.posZ);
    pose.set_rot_qx(local.rotQx);
    pose.set_rot_qy(local.rotQy);
    pose.set_rot_qz(local.rotQz);
    pose.set_rot_qw(local.rotQw);
}

Pose ToPose(const TrackerJointRecord& record) {
    Pose pose;
    FillPose(record, pose);
    return pose;
}

}  // namespace teleop
