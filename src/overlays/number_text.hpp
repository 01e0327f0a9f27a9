#pragma once

#include <string>

namespace teleop {

// Number forms of the operator texts and log lines. Values from the robot are
// unchecked, so every form has one fixed text for NaN ("NaN") and the
// infinities ("Infinity", "-Infinity").

// Fixed point with `decimals` decimals ("F4"); magnitudes of 1e15 and above in
// exponent form with the same decimals, so a huge value stays a short text.
std::string FixedText(double value, int decimals);

// The shortest text that reads back to the same double ("40", "12.5", "1e+20").
std::string GeneralText(double value);

// Rounds to the nearest integer, exact halves to the even neighbour
// (12.5 -> 12, 37.5 -> 38), independent of the floating-point environment.
double RoundHalfToEven(double value);

}  // namespace teleop
