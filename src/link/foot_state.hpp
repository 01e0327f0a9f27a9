#pragma once

#include <string_view>

namespace teleop {

// Ground contact of one foot as the ground detector decides it.
enum class FootState { OnGround = 0, InAir = 1 };

// Which foot.
enum class FootType { Left = 0, Right = 1 };

// Enumerator names, as the log lines print them.
std::string_view FootStateName(FootState state);
std::string_view FootTypeName(FootType type);

}  // namespace teleop
