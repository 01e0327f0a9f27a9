/*
 * Turns foot states and foot sides into fixed text for logs.
 */
#include "link/foot_state.hpp"

namespace teleop {

std::string_view FootStateName(FootState state) {
    switch (state) {
        case FootState::OnGround:
            return "OnGround";
        case FootState::InAir:
            return "InAir";
    }
    // Covers a value outside the two enumerators.
    return "InAir";
}

std::string_view FootTypeName(FootType type) {
    return type == FootType::Left ? "Left" : "Right";
}

}  // namespace teleop
