#pragma once

#include <gtest/gtest.h>

#include "engine/io/log.hpp"

namespace teleop::testing {

// The log as the app sets it up with a file: the terminal shows only alerts.
struct QuietTerminal {
    QuietTerminal() {
        EXPECT_EQ(engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}),
                  "");
    }
    ~QuietTerminal() { engine::Log::Shutdown(); }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
};

}  // namespace teleop::testing
