#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace teleop::panels {

// A decimal number as the operator types it, read the same in every locale:
// optional surrounding white space, an optional sign, digits with an optional
// point and exponent. Hexadecimal forms, "nan", "inf", trailing junk and
// values beyond the float range give none, so only finite floats come out.
std::optional<float> ParseDecimalFloat(std::string_view text);

}  // namespace teleop::panels
