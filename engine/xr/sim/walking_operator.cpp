/*
 * Computes the joints of a walking figure purely from the time and the configuration, keeping
 * nothing between calls, so times may be asked for in any order. PhaseAt turns a time into a place
 * in the gait cycle or into standing. PoseAt builds trunk, legs and arms from that phase: FootAt
 * places each foot first, then Knee fits the leg between hip and ankle. Sample takes three poses
 * around the asked time to derive velocities and accelerations, while Hand picks one joint out of
 * a single pose.
 */
#include "engine/xr/sim/walking_operator.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtx/quaternion.hpp>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace engine::xr::sim {
namespace {

using glm::dquat;
using glm::dvec3;

constexpr double kPi = std::numbers::pi;
// Must stay below one half: the feet then swing in phase 0 to 0.4 and 0.5 to 0.9, never together,
// with both flat in between.
constexpr double kSwingFraction = 0.4;     // of the cycle, per foot
constexpr double kToeRollFraction = 0.15;  // swing share the heel is up before the toe leaves
constexpr double kHipWidth = 0.09;
// Thigh and shank a little longer than hip to ankle: the knee never locks straight,
// so it bends without a kink when the foot lifts.
constexpr double kThigh = 0.44;
constexpr double kShank = 0.43;
constexpr double kUpperArm = 0.28;
constexpr double kForearm = 0.25;
constexpr double kHandLength = 0.08;
const dvec3 kUp{0.0, 1.0, 0.0};
const dvec3 kRightAxis{1.0, 0.0, 0.0};
const dvec3 kForward{0.0, 0.0, 1.0};
const dvec3 kDown{0.0, -1.0, 0.0};

int Index(TrackerJointRole role) {
    return static_cast<int>(role);
}

dquat Yaw(double angle) {
    return glm::angleAxis(angle, kUp);
}
dquat Pitch(double angle) {
    return glm::angleAxis(angle, kRightAxis);
}

// Shortest rotation taking `from` onto `to` (both unit).
dquat Between(const dvec3& from, const dvec3& to) {
    return glm::rotation(from, to);
}

// Knee position for a two-bone leg, bending towards +z.
dvec3 Knee(const dvec3& hip, const dvec3& ankle) {
    const dvec3 span = ankle - hip;
    // Limited to the full leg length, so an ankle out of reach gives a straight leg pointing at
    // it.
    const double reach = std::clamp(glm::length(span), 1e-3, kThigh + kShank);
    const dvec3 along = span / glm::length(span);
    // The part of forward that is perpendicular to the leg. A leg lying along z leaves nothing to
    // normalize, hence the fallback.
    dvec3 bend = kForward - glm::dot(kForward, along) * along;
    bend = glm::length(bend) > 1e-9 ? glm::normalize(bend) : kForward;
    // Law of cosines for the angle between thigh and hip-to-ankle line. A reach of 0.8 gives a
    // cosine of about 0.921 and a sine of 0.389, so the knee sits 0.405 along the line and 0.171
    // in front of it. The clamp keeps rounding from putting a negative number under the square
    // root.
    const double cosHip = std::clamp(
        (kThigh * kThigh + reach * reach - kShank * kShank) / (2.0 * kThigh * reach), -1.0, 1.0);
    const double sinHip = std::sqrt(1.0 - cosHip * cosHip);
    return hip + kThigh * (cosHip * along + sinHip * bend);
}

struct Foot {
    dvec3 ankle;
    dvec3 ball;  // the foot joint
    dquat rotation;
    bool heelDown;
    bool toeDown;
};

// swing: progress 0..1 through the foot's swing, or a negative value in stance.
Foot FootAt(double side, double swing, const WalkingOperator::Config& config) {
    // Strict bounds make progress 0 count as stance, like the negative value.
    const bool swinging = swing > 0.0 && swing < 1.0;
    const double a = kToeRollFraction;
    const bool toeUp = swing > a && swing < 1.0 - a;
    const double pitch = swinging ? config.heelPitch * std::sin(kPi * swing) : 0.0;
    // The sine is stretched over swing 0.15 to 0.85 and is zero at both ends, so the ball of the
    // foot leaves and meets the ground without a jump.
    const double lift =
        toeUp ? config.toeLift * std::sin(kPi * (swing - a) / (1.0 - 2.0 * a)) : 0.0;
    Foot foot;
    foot.rotation = Pitch(pitch);  // positive pitch tips the heel up
    foot.ball = {side * kHipWidth, WalkingOperator::kFootRestHeight + lift, 0.13};
    // The ankle is derived from the ball, so pitching the foot raises the heel while the toe stays
    // where it is.
    foot.ankle = foot.ball + foot.rotation * dvec3{0.0, 0.03, -0.13};
    foot.heelDown = !swinging;
    foot.toeDown = !toeUp;
    return foot;
}

// Phase 0.6 with start 0.5 gives 0.1 / 0.4 = 0.25; phase 0.95 is past that swing and gives -1.
// Nothing wraps here, so a swing has to end before phase 1.
double SwingProgress(double phase, double start) {
    const double local = phase - start;
    if (local < 0.0 || local >= kSwingFraction) return -1.0;
    return local / kSwingFraction;
}

dvec3 AngularVelocity(const dquat& before, const dquat& after, double span) {
    // Multiplying by the inverse on the right gives the turn in the outer frame, not in the
    // joint's own axes.
    dquat delta = after * glm::inverse(before);
    // A quaternion and its negative are the same rotation; a non-negative w selects the shorter
    // way round.
    if (delta.w < 0.0) delta = -delta;
    const dvec3 axis{delta.x, delta.y, delta.z};
    const double s = glm::length(axis);
    // Without a measurable turn there is no axis, and dividing by s would fail.
    if (s < 1e-12) return dvec3{0.0};
    const double angle = 2.0 * std::atan2(s, delta.w);
    return axis / s * (angle / span);
}

TrackerJointRecord::MotionArray Array(const dvec3& v) {
    return std::make_shared<const std::vector<double>>(std::vector<double>{v.x, v.y, v.z});
}

}  // namespace

WalkingOperator::WalkingOperator() : WalkingOperator(Config{}) {}
WalkingOperator::WalkingOperator(const Config& config) : config_(config) {
    config_.stepsPerSecond = std::max(config_.stepsPerSecond, 0.1);
    // A negative standing time becomes 0, which PhaseAt takes as walking without pauses.
    config_.standSeconds = std::max(config_.standSeconds, 0.0);
}

WalkingOperator::GaitPhase WalkingOperator::PhaseAt(double time) const {
    const double cycle = CycleSeconds();
    double walkTime = time;
    if (config_.walkSeconds > 0.0 && config_.standSeconds > 0.0) {
        // Whole cycles, so each walk begins and ends with both feet flat.
        const double walk = std::max(1.0, std::round(config_.walkSeconds / cycle)) * cycle;
        const double period = walk + config_.standSeconds;
        // Using floor keeps the remainder non-negative for negative times too. With a 1 s cycle,
        // 3.4 s of walking and 2 s of standing, the walk rounds to 3 s and the period is 5 s: time
        // 8.5 falls at 3.5 and stands, time 6.25 falls at 1.25 and walks at phase 0.25.
        const double within = time - std::floor(time / period) * period;
        if (within >= walk) return {false, 0.0};
        walkTime = within;
    }
    const double cycles = walkTime / cycle;
    return {true, cycles - std::floor(cycles)};
}

bool WalkingOperator::IsWalking(double time) const {
    return PhaseAt(time).walking;
}

WalkingOperator::Pose WalkingOperator::PoseAt(double time) const {
    const GaitPhase gait = PhaseAt(time);
    const double phase = gait.phase;
    // Both waves are 0 at phase 0, where both feet are flat: walk and stand join.
    const double wave = std::sin(2.0 * kPi * phase);
    // Dips once per step: 0 at phase 0 and 0.5, and -0.012 at phase 0.25 and 0.75.
    const double bob = -0.006 * (1.0 - std::cos(4.0 * kPi * phase));
    const double sway = 0.06 * wave;

    Pose pose{};
    auto set = [&pose](TrackerJointRole role, const dvec3& position, const dquat& rotation) {
        pose.position[Index(role)] = position;
        pose.rotation[Index(role)] = glm::normalize(rotation);
    };

    // Trunk and head.
    const dvec3 pelvis{0.0, kPelvisRestHeight + bob, 0.0};
    set(TrackerJointRole::Pelvis, pelvis, Yaw(sway));
    set(TrackerJointRole::Spine1, pelvis + dvec3{0.0, 0.10, 0.0}, Yaw(0.5 * sway));
    set(TrackerJointRole::Spine2, pelvis + dvec3{0.0, 0.22, 0.0}, Yaw(0.0));
    // The chest turns against the pelvis by half as much, with Spine2 as the still point between
    // them.
    const double chestYaw = -0.5 * sway;
    const dquat chest = Yaw(chestYaw);
    set(TrackerJointRole::Spine3, pelvis + dvec3{0.0, 0.35, 0.0}, chest);
    set(TrackerJointRole::Neck, pelvis + dvec3{0.0, 0.55, 0.0}, Yaw(-0.25 * sway));
    const double nod = 0.03 * std::sin(4.0 * kPi * phase);
    set(TrackerJointRole::Head, pelvis + dvec3{0.0, kHeadRestHeight - kPelvisRestHeight, 0.02},
        Pitch(nod));

    // Legs: the left foot swings in the first part of the cycle, the right one half
    // a cycle later.
    struct Side {
        double x;
        double swingStart;
        TrackerJointRole hip, knee, ankle, foot;
    };
    const Side legs[] = {
        {-1.0, 0.0, TrackerJointRole::LeftHip, TrackerJointRole::LeftKnee,
         TrackerJointRole::LeftAnkle, TrackerJointRole::LeftFoot},
        {1.0, 0.5, TrackerJointRole::RightHip, TrackerJointRole::RightKnee,
         TrackerJointRole::RightAnkle, TrackerJointRole::RightFoot},
    };
    for (const Side& leg : legs) {
        const double swing = gait.walking ? SwingProgress(phase, leg.swingStart) : -1.0;
        const Foot foot = FootAt(leg.x, swing, config_);
        // The hips turn with the pelvis, while the feet are placed without regard to it; the knee
        // takes up the difference.
        const dvec3 hip = pelvis + Yaw(sway) * dvec3{leg.x * kHipWidth, -0.02, 0.0};
        const dvec3 knee = Knee(hip, foot.ankle);
        set(leg.hip, hip, Between(kDown, glm::normalize(knee - hip)));
        set(leg.knee, knee, Between(kDown, glm::normalize(foot.ankle - knee)));
        set(leg.ankle, foot.ankle, foot.rotation);
        set(leg.foot, foot.ball, foot.rotation);

        // A flat foot reports heel, toe and foot-down. A swinging foot reports only the toe during
        // the first and last 15% of its swing and nothing in between, so foot-down returns when
        // the swing is over.
        std::uint32_t bits = 0;
        if (foot.heelDown) bits |= TrackerJointActionHeel;
        if (foot.toeDown) bits |= TrackerJointActionToe;
        if (foot.heelDown && foot.toeDown) bits |= TrackerJointActionFootDown;
        pose.action[Index(leg.ankle)] = bits;
        // A tracker on the foot also reports the sole's load, in thousandths, above the
        // contact bits; the stepping game compares it with the step sensitivity.
        pose.action[Index(leg.foot)] = bits | (bits != 0 ? kFootLoadAction : 0u);
    }

    // Arms hang and swing against the legs (left arm back while the left foot is up).
    struct Arm {
        double x;
        double swing;
        TrackerJointRole collar, shoulder, elbow, wrist, hand;
    };
    const Arm arms[] = {
        {-1.0, -config_.armSwing * wave, TrackerJointRole::LeftCollar,
         TrackerJointRole::LeftShoulder, TrackerJointRole::LeftElbow, TrackerJointRole::LeftWrist,
         TrackerJointRole::LeftHand},
        {1.0, config_.armSwing * wave, TrackerJointRole::RightCollar,
         TrackerJointRole::RightShoulder, TrackerJointRole::RightElbow,
         TrackerJointRole::RightWrist, TrackerJointRole::RightHand},
    };
    for (const Arm& arm : arms) {
        // Arm rotations are measured from an arm stretched out sideways, leg rotations from a leg
        // pointing straight down; a skeleton using them has to share these rest directions.
        const dvec3 bind{arm.x, 0.0, 0.0};
        const dvec3 chestPoint = pelvis + dvec3{0.0, 0.49, 0.0};
        set(arm.collar, chestPoint + chest * dvec3{arm.x * 0.04, 0.0, 0.0}, chest);
        const dvec3 shoulder = chestPoint + chest * dvec3{arm.x * 0.18, -0.02, 0.0};
        const dvec3 upper =
            glm::normalize(dvec3{arm.x * 0.12, -std::cos(arm.swing), std::sin(arm.swing)});
        // The forearm leads the upper arm by 0.45 rad towards the front, so the elbow stays bent
        // throughout the swing.
        const double bend = arm.swing + 0.45;
        const dvec3 lower = glm::normalize(dvec3{arm.x * 0.05, -std::cos(bend), std::sin(bend)});
        const dvec3 elbow = shoulder + kUpperArm * upper;
        const dvec3 wrist = elbow + kForearm * lower;
        set(arm.shoulder, shoulder, Between(bind, upper));
        set(arm.elbow, elbow, Between(bind, lower));
        set(arm.wrist, wrist, Between(bind, lower));
        set(arm.hand, wrist + kHandLength * lower, Between(bind, lower));
    }

    if (!gait.walking) {
        // Added to each joint's bits, so the contact bits of the feet remain while standing.
        for (auto& bits : pose.action) bits |= TrackerJointActionKeepStill;
    }
    return pose;
}

void WalkingOperator::Sample(double time,
                             std::span<TrackerJointRecord, kTrackerJointCount> out) const {
    // Step of the central differences, in seconds. Acceleration divides by its square, 1e-6, which
    // would magnify rounding badly in float; this is why poses are kept in double.
    constexpr double h = 1e-3;
    const Pose now = PoseAt(time);
    const Pose before = PoseAt(time - h);
    const Pose after = PoseAt(time + h);
    const auto stamp = static_cast<std::int64_t>(std::llround(time * 1e9));
    // One zero array is shared by all records; angular acceleration is not derived from the
    // motion.
    const auto noAngularAcceleration = Array(dvec3{0.0});
    for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
        TrackerJointRecord& record = out[i];
        // Clears whatever the caller's buffer held, so fields not set below have their defaults.
        record = TrackerJointRecord{};
        record.role = static_cast<TrackerJointRole>(i);
        TrackerJointPose& local = record.localPose;
        local.timestamp = stamp;
        local.posX = now.position[i].x;
        local.posY = now.position[i].y;
        local.posZ = now.position[i].z;
        local.rotQx = now.rotation[i].x;
        local.rotQy = now.rotation[i].y;
        local.rotQz = now.rotation[i].z;
        local.rotQw = now.rotation[i].w;
        record.globalPose = local;  // the tracking origin is the world origin here
        record.velocity = Array((after.position[i] - before.position[i]) / (2.0 * h));
        record.acceleration =
            Array((after.position[i] - 2.0 * now.position[i] + before.position[i]) / (h * h));
        // The two rotations lie 2h apart, so that is the span to divide by.
        record.angularVelocity =
            Array(AngularVelocity(before.rotation[i], after.rotation[i], 2.0 * h));
        record.angularAcceleration = noAngularAcceleration;
        record.action = now.action[i];
    }
}

TrackerJointArray WalkingOperator::Sample(double time) const {
    TrackerJointArray records;
    Sample(time, records);
    return records;
}

WalkingOperator::HandPose WalkingOperator::Hand(double time, ControllerHand hand) const {
    const Pose pose = PoseAt(time);
    const int index = Index(hand == ControllerHand::Left ? TrackerJointRole::LeftHand
                                                         : TrackerJointRole::RightHand);
    // Narrowed to float only here, after the whole pose has been worked out in double.
    return {glm::vec3(pose.position[index]), glm::quat(pose.rotation[index])};
}

}  // namespace engine::xr::sim
