/*
 * Formats the authorized permissions as one line of text, comma-separated; an empty list leaves
 * the brackets empty.
 */
#include "engine/xr/account_service.hpp"

namespace engine::xr {

std::string PermissionResult::ToString() const {
    std::string text = "PermissionResult{authorized=[";
    for (std::size_t i = 0; i < authorizedPermissions.size(); ++i) {
        if (i > 0) text += ", ";
        text += authorizedPermissions[i];
    }
    return text + "]}";
}

}  // namespace engine::xr
