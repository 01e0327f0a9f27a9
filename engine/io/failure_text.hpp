#pragma once

#include <exception>
#include <string>

namespace engine {

// The message of a caught failure for a log line: what() of a standard exception,
// "unknown failure" for anything else.
inline std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace engine
