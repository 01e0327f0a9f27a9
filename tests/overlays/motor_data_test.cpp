/*
 * Pins down the JSON form of MotorData in both directions: the exact text that ToJson writes, and
 * what the reader accepts, treats as empty or rejects. ReadMotorDataJson has three outcomes: a
 * record, no record without failure, or a failure with a reason. MotorDataFromJson reduces these
 * to an optional, so a caller who needs the reason or the presence of each list must use the
 * former.
 */
#include "overlays/motor_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace teleop {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MotorDataJson, WritesBothKeysCompactInShortestFloatForm) {
    EXPECT_EQ(ToJson({{0.5f, -1.25f}, {}}), R"({"motor_cur":[0.5,-1.25],"eef_cur":[]})");
    EXPECT_EQ(ToJson({}), R"({"motor_cur":[],"eef_cur":[]})");
    // Narrowed doubles print as the float's own text, not the widened double.
    EXPECT_EQ(ToJson({{0.1f, 175.0f, static_cast<float>(-5.89638)}, {0.0f}}),
              R"({"motor_cur":[0.1,175,-5.89638],"eef_cur":[0]})");
    // These bare words are not standard JSON, but they let non-finite readings survive a round
    // trip through this reader.
    EXPECT_EQ(ToJson({{kNaN, kInf, -kInf}, {}}),
              R"({"motor_cur":[NaN,Infinity,-Infinity],"eef_cur":[]})");
}

TEST(MotorDataJson, EveryFloatReadsBackBitForBit) {
    // The values include the smallest subnormal, both ends of the finite range, and 16777217,
    // which a float cannot hold and rounds to 16777216.
    const MotorData original{
        {0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
         -3.4028235e38f, 16777217.0f, 0.33333334f, kInf, -kInf},
        {7.0f, -5.89638f, 123456.79f}};
    const auto back = MotorDataFromJson(ToJson(original));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->motor_cur.size(), original.motor_cur.size());
    // Comparing bits catches a lost minus sign, since -0.0f == 0.0f is true.
    for (std::size_t i = 0; i < original.motor_cur.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->motor_cur[i]),
                  std::bit_cast<std::uint32_t>(original.motor_cur[i]))
            << i;
    EXPECT_EQ(back->eef_cur, original.eef_cur);

    // NaN is tested apart from the rest because it is unequal even to itself, and its text does
    // not carry the exact bits.
    const auto nan = MotorDataFromJson(ToJson({{kNaN}, {}}));
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(nan->motor_cur.at(0)));
}

// The two flags tell a list that is absent from one that is present but empty; the vector is empty
// in both cases.
struct ToleranceCase {
    const char* name;
    std::string text;
    bool hasMotor;
    std::vector<float> motor;
    bool hasEef;
    std::vector<float> eef;
};

TEST(MotorDataJson, ReaderToleratesWhatTheRobotSideMaySend) {
    // A repeated key replaces the earlier list instead of adding to it. The skipped string
    // contains a quote and closing brackets, which must not end the skipping early. Numbers
    // outside the float range become infinity or zero, so 1e39 reads as infinity and 1e-50 as 0,
    // even when the exponent itself is too long for an integer.
    const ToleranceCase cases[] = {
        {"whitespace between every token",
         " \t{ \"motor_cur\" :\n[ 1 ,\r\n2.5 ] , \"eef_cur\" : [ ] }\n ",
         true,
         {1, 2.5f},
         true,
         {}},
        {"integers and exponents",
         R"({"motor_cur":[3,-4,0,1e2,2.5E-1,-0]})",
         true,
         {3, -4, 0, 100, 0.25f, -0.0f},
         false,
         {}},
        {"missing motor_cur", R"({"eef_cur":[0.5]})", false, {}, true, {0.5f}},
        {"both missing", "{}", false, {}, false, {}},
        {"null list is absent", R"({"motor_cur":null,"eef_cur":[1]})", false, {}, true, {1}},
        {"keys in the other order", R"({"eef_cur":[2],"motor_cur":[1]})", true, {1}, true, {2}},
        {"later duplicate wins", R"({"motor_cur":[1],"motor_cur":[9,8]})", true, {9, 8}, false, {}},
        {"unknown keys of every type skipped",
         R"({"a":{"b":[1,{"c":"\"}]"}]},"t":true,"n":null,"s":"x\u00e9","motor_cur":[1],"z":-2e3})",
         true,
         {1},
         false,
         {}},
        {"beyond the float range saturates",
         R"({"motor_cur":[1e39,-1e39,1e-50,-1e-50,1e999999999999,123456789012345678901234567890123456789012,0.00000000000000000000000000000000000000000000000001]})",
         true,
         {kInf, -kInf, 0, -0.0f, kInf, kInf, 0},
         false,
         {}},
    };
    for (const ToleranceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MotorDataReading reading = ReadMotorDataJson(c.text);
        ASSERT_FALSE(reading.failed()) << reading.error;
        ASSERT_TRUE(reading.record.has_value());
        EXPECT_EQ(reading.record->hasMotorCur, c.hasMotor);
        EXPECT_EQ(reading.record->hasEefCur, c.hasEef);
        EXPECT_EQ(reading.record->data.motor_cur, c.motor);
        EXPECT_EQ(reading.record->data.eef_cur, c.eef);
    }
}

TEST(MotorDataJson, NullElementsReadAsNaN) {
    // Null inside a list keeps its place as NaN, so later values keep their index; null in place
    // of a whole list means that the list is absent.
    const auto data = MotorDataFromJson(R"({"motor_cur":[null,1]})");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(std::isnan(data->motor_cur.at(0)));
    EXPECT_EQ(data->motor_cur.at(1), 1.0f);
}

TEST(MotorDataJson, EmptyTextAndNullAreNoRecordWithoutFailure) {
    for (const char* text : {"", "   \n", "null", " null "}) {
        const MotorDataReading reading = ReadMotorDataJson(text);
        EXPECT_FALSE(reading.failed()) << text;
        EXPECT_FALSE(reading.record.has_value()) << text;
    }
}

TEST(MotorDataJson, GarbageFailsWithAReasonAndNeverCrashes) {
    // The outer object and 15 arrays make 16 levels, which is still accepted. One more array, in
    // the garbage list below, is one level too many.
    const std::string deepWithinLimit =
        R"({"x":)" + std::string(15, '[') + "1" + std::string(15, ']') + "}";
    ASSERT_TRUE(ReadMotorDataJson(deepWithinLimit).record.has_value());

    // The entry with a zero byte passes its length of 20, as a plain C string would end at that
    // byte. The very deep texts must fail on the nesting limit and not by exhausting the stack. A
    // number of 70000 digits is refused, whereas the 42-digit one above reads as infinity.
    const std::string garbage[] = {
        "{",
        "[1,2]",
        "42",
        "nul",
        R"({"motor_cur":[1,]})",
        R"({"motor_cur":[1 2]})",
        R"({"motor_cur":"1"})",
        R"({"motor_cur":["1"]})",
        R"({"motor_cur":[true]})",
        R"({"motor_cur":[{}]})",
        R"({"motor_cur":[01]})",
        R"({"motor_cur":[1.]})",
        R"({"motor_cur":[.5]})",
        R"({"motor_cur":[+1]})",
        R"({"motor_cur":[-]})",
        R"({"motor_cur":[1e]})",
        R"({"motor_cur":[nan]})",
        R"({"motor_cur":[0x10]})",
        R"({"motor_cur":[1]} x)",
        R"({"motor_cur":[1]}{})",
        R"({motor_cur:[1]})",
        R"({"motor_cur" [1]})",
        "{\"a\":\"line\nbreak\"}",
        R"({"a":"\q"})",
        R"({"a":"\u12"})",
        R"({"a":"open)",
        std::string("{\"motor_cur\":[1\0,2]}", 20),
        R"({"x":)" + std::string(16, '[') + std::string(16, ']') + "}",
        std::string(100000, '['),
        R"({"x":)" + std::string(100000, '{'),
        R"({"motor_cur":[)" + std::string(70000, '1') + "]}",
    };
    for (const std::string& text : garbage) {
        const MotorDataReading reading = ReadMotorDataJson(text);
        // The message is cut to 60 characters because some texts are about 100000 long.
        EXPECT_TRUE(reading.failed()) << text.substr(0, 60);
        EXPECT_FALSE(reading.record.has_value()) << text.substr(0, 60);
        EXPECT_FALSE(MotorDataFromJson(text).has_value());
    }
}

}  // namespace
}  // namespace teleop
