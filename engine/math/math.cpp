#include "engine/math/math.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace engine {

namespace {

constexpr float kEpsilon = 1e-6f;

float WrapDegrees(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    if (wrapped >= 360.0f) wrapped -= 360.0f;
    return wrapped;
}

std::mt19937& Generator() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

glm::quat FromToRotation(glm::vec3 from, glm::vec3 to) {
    const float fromLength = glm::length(from);
    const float toLength = glm::length(to);
    if (fromLength < kEpsilon || toLength < kEpsilon) return IdentityQuat();
    from /= fromLength;
    to /= toLength;
    const float cosine = glm::dot(from, to);
    if (cosine < -1.0f + 1e-6f) {
        // Opposite: half turn about any axis orthogonal to `from`.
        glm::vec3 axis = glm::cross(kRight, from);
        if (glm::length(axis) < kEpsilon) axis = glm::cross(kUp, from);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const glm::vec3 axis = glm::cross(from, to);
    glm::quat q(1.0f + cosine, axis.x, axis.y, axis.z);
    return glm::normalize(q);
}

glm::quat LookRotation(glm::vec3 forward, glm::vec3 up) {
    const float length = glm::length(forward);
    if (!(length > kEpsilon)) return IdentityQuat();
    const glm::vec3 f = forward / length;
    glm::vec3 r = glm::cross(up, f);
    const float rightLength = glm::length(r);
    if (!(rightLength > kEpsilon)) return FromToRotation(kForward, f);
    r /= rightLength;
    const glm::vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

glm::quat Euler(float xDeg, float yDeg, float zDeg) {
    const glm::quat qx = glm::angleAxis(glm::radians(xDeg), kRight);
    const glm::quat qy = glm::angleAxis(glm::radians(yDeg), kUp);
    const glm::quat qz = glm::angleAxis(glm::radians(zDeg), kForward);
    return qy * qx * qz;
}

glm::vec3 ToEuler(glm::quat rotation) {
    // R = Ry * Rx * Rz; glm matrices are m[column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    const float m12 = m[2][1];
    const float sinX = std::clamp(-m12, -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y = 0.0f;
    float z = 0.0f;
    if (std::abs(sinX) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {WrapDegrees(glm::degrees(x)), WrapDegrees(glm::degrees(y)),
            WrapDegrees(glm::degrees(z))};
}

glm::quat AngleAxis(float degrees, glm::vec3 axis) {
    const float length = glm::length(axis);
    if (length < kEpsilon) return IdentityQuat();
    return glm::angleAxis(glm::radians(degrees), axis / length);
}

float Angle(glm::quat a, glm::quat b) {
    const float dot = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    return glm::degrees(2.0f * std::acos(dot));
}

float Angle(glm::vec3 a, glm::vec3 b) {
    const float denominator = glm::length(a) * glm::length(b);
    if (denominator < 1e-15f) return 0.0f;
    return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / denominator, -1.0f, 1.0f)));
}

glm::quat Slerp(glm::quat a, glm::quat b, float t) {
    if (glm::dot(a, b) < 0.0f) b = -b;
    return glm::normalize(glm::slerp(a, b, Clamp01(t)));
}

float InverseLerp(float a, float b, float value) {
    if (a == b) return 0.0f;
    return Clamp01((value - a) / (b - a));
}

float EaseInOut(float from, float to, float t) {
    const float s = Clamp01(t);
    return from + (to - from) * (s * s * (3.0f - 2.0f * s));
}

float MoveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

glm::vec3 MoveTowards(glm::vec3 current, glm::vec3 target, float maxDelta) {
    const glm::vec3 delta = target - current;
    const float distance = glm::length(delta);
    if (distance <= maxDelta || distance == 0.0f) return target;
    return current + delta / distance * maxDelta;
}

float RandomRange(float min, float max) {
    if (!(max > min)) return min;
    return std::uniform_real_distribution<float>(min, max)(Generator());
}

int RandomRange(int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(Generator());
}

void SeedRandom(unsigned seed) {
    Generator().seed(seed);
}

}  // namespace engine
