/*
 * Checks that EnumName turns generated constants such as IN_PROGRESS into InProgress and falls
 * back to decimal text for numbers that have no name.
 */
#include "wire/enum_names.hpp"

#include <gtest/gtest.h>

namespace teleop::wire {
namespace {

TEST(EnumName, PrintsGeneratedNamesAndUnnamedNumbers) {
    EXPECT_EQ(EnumName(IN_PROGRESS), "InProgress");
    EXPECT_EQ(EnumName(NOT_STARTED), "NotStarted");
    EXPECT_EQ(EnumName(FORCE_KILLED), "ForceKilled");
    EXPECT_EQ(EnumName(GET), "Get");
    EXPECT_EQ(EnumName(SET), "Set");
    EXPECT_EQ(EnumName(ItemMassForceResponse::INVALID_REQUEST), "InvalidRequest");
    EXPECT_EQ(EnumName(ItemMassForceResponse::TIMEOUT), "Timeout");
    // A bare int fixes no enum type, so the template argument names it.
    EXPECT_EQ(EnumName<Status>(7), "7");
    EXPECT_EQ(EnumName<ItemMassForceResponse_OperationStatus>(9), "9");
    EXPECT_EQ(EnumName<Status>(-1), "-1");
}

}  // namespace
}  // namespace teleop::wire
