#pragma once

#include <cstdint>

namespace teleop {

// How the mirror cameras stand. Stored as its number; any other number is kept as is
// and applied as the fallback (front camera only, picture left alone).
enum class CameraStandMode : std::int32_t {
    Auto = 0,
    FixedFront = 1,
    FixedBack = 2,
    FollowingFront = 3,
    FollowingBack = 4,
};

}  // namespace teleop
