#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// The engine's convention: left-handed, y up, z forward, x right; angles in
// degrees at the API; quaternions rotate by the usual q * v * q^-1.
//
// How glm is used for it: glm's quaternion and vector algebra carries no
// handedness, so glm::quat, q * v, q1 * q2, glm::inverse and glm::slerp are
// used as they are. With +z forward and +y up, glm::angleAxis(+90 deg, up)
// turns forward (0,0,1) to right (1,0,0): a positive angle turns clockwise
// when seen from the positive end of the axis, as a left-handed engine
// expects. What glm gets "wrong" for us is only its right-handed camera
// helpers (glm::lookAt, glm::quatLookAt default to -z forward): never use
// them; use LookRotation below. glm::quat's constructor takes w first, so
// build quaternions from (x, y, z, w) with Quat().
//
// Product order: (q * s) * v == q * (s * v): s is applied first, then q.

namespace engine {

inline glm::quat Quat(float x, float y, float z, float w) {
    return glm::quat(w, x, y, z);
}
inline glm::quat IdentityQuat() {
    return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

inline constexpr glm::vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr glm::vec3 kRight{1.0f, 0.0f, 0.0f};

// The rotation whose forward (z) axis is `forward` and whose up (y) axis is
// `up` made orthogonal to forward. Never NaN. Fallbacks:
//  - forward of (near) zero length: identity;
//  - forward parallel to up (or up of zero length): the shortest-arc rotation
//    from (0,0,1) to forward (so a straight-up forward gives up = (0,0,-1)).
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up = kUp);

// Shortest-arc rotation taking direction `from` onto `to` (identity for zero vectors;
// a half turn about an axis orthogonal to `from` when they are opposite).
glm::quat FromToRotation(glm::vec3 from, glm::vec3 to);

// Rotation of zDeg about z, then xDeg about x, then yDeg about y.
glm::quat Euler(float xDeg, float yDeg, float zDeg);
inline glm::quat Euler(glm::vec3 degrees) {
    return Euler(degrees.x, degrees.y, degrees.z);
}
// Inverse of Euler; each angle in [0, 360). At x = +-90 (gimbal lock) z is 0.
glm::vec3 ToEuler(glm::quat rotation);

glm::quat AngleAxis(float degrees, glm::vec3 axis);
// Angle between two rotations in degrees, [0, 180].
float Angle(glm::quat a, glm::quat b);
// Angle between two vectors in degrees (0 for a zero vector).
float Angle(glm::vec3 a, glm::vec3 b);

inline float Clamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
inline float Clamp(float value, float min, float max) {
    return value < min ? min : (value > max ? max : value);
}
// t clamped to [0, 1].
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline glm::vec3 Lerp(glm::vec3 a, glm::vec3 b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
// Normalised spherical interpolation, t clamped to [0, 1], shortest way.
glm::quat Slerp(glm::quat a, glm::quat b, float t);
// Where value lies between a and b, clamped to [0, 1]; 0 when a == b.
float InverseLerp(float a, float b, float value);
// Eased curve from `from` to `to`: flat at both ends (3t^2 - 2t^3), t clamped to [0, 1].
float EaseInOut(float from, float to, float t);
// Moves current towards target by at most maxDelta without overshooting.
float MoveTowards(float current, float target, float maxDelta);
glm::vec3 MoveTowards(glm::vec3 current, glm::vec3 target, float maxDelta);

// Uniform in [min, max] (floats) or [min, max) (ints; min when max <= min).
// Per-thread generator; SeedRandom makes the calling thread's sequence repeatable.
float RandomRange(float min, float max);
int RandomRange(int min, int max);
void SeedRandom(unsigned seed);

}  // namespace engine
