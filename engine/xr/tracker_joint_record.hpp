#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::xr {

// Index of a joint in the body-tracking service's array of 24.
enum class TrackerJointRole : std::int32_t {
    Pelvis = 0,
    LeftHip = 1,
    RightHip = 2,
    Spine1 = 3,
    LeftKnee = 4,
    RightKnee = 5,
    Spine2 = 6,
    LeftAnkle = 7,
    RightAnkle = 8,
    Spine3 = 9,
    LeftFoot = 10,
    RightFoot = 11,
    Neck = 12,
    LeftCollar = 13,
    RightCollar = 14,
    Head = 15,
    LeftShoulder = 16,
    RightShoulder = 17,
    LeftElbow = 18,
    RightElbow = 19,
    LeftWrist = 20,
    RightWrist = 21,
    LeftHand = 22,
    RightHand = 23,
};

inline constexpr std::size_t kTrackerJointCount = 24;

// Contact and motion bits of one joint (a bit mask; combine the values).
enum TrackerJointAction : std::uint32_t {
    TrackerJointActionNone = 0,
    TrackerJointActionHeel = 1,       // heel touching the ground
    TrackerJointActionKeepStill = 2,  // keeping still
    TrackerJointActionToe = 4,        // toe touching the ground
    TrackerJointActionFootDown = 8,   // foot down
};

// The mask as the service's enumeration prints it: "None", one name ("Heel"), several
// joined by ", " ("Heel, Toe"); a mask with unknown bits prints as its number.
std::string TrackerJointActionName(std::uint32_t action);

struct TrackerJointPose {
    std::int64_t timestamp = 0;  // service time of the sample, nanoseconds
    double posX = 0.0;
    double posY = 0.0;
    double posZ = 0.0;
    double rotQx = 0.0;
    double rotQy = 0.0;
    double rotQz = 0.0;
    double rotQw = 0.0;
};

// A joint as the service delivers it. A plain value: copying shares the four motion
// arrays (nobody writes into them); records made by the system leave them null.
struct TrackerJointRecord {
    using MotionArray = std::shared_ptr<const std::vector<double>>;

    TrackerJointRole role = TrackerJointRole::Pelvis;  // 0
    TrackerJointPose localPose;
    TrackerJointPose globalPose;
    MotionArray velocity;
    MotionArray acceleration;
    MotionArray angularVelocity;
    MotionArray angularAcceleration;
    std::uint32_t action = TrackerJointActionNone;
};

using TrackerJointArray = std::array<TrackerJointRecord, kTrackerJointCount>;

}  // namespace engine::xr
