/*
 * Pins down how JSON text is read and written: nesting and size limits on parsing, repair of
 * invalid UTF-8 on dumping, the shortest text for 32-bit floats, and reading members into typed
 * fields. Input that breaks a limit raises ParseError, while a member that does not fit leaves its
 * field alone and returns false. The float tests cover both directions, FloatNumber for writing
 * and NarrowToFloat for reading back, so together they guard the round trip.
 */
#include "engine/io/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace engine::json {
namespace {

// Nested(2, '[', ']', "{}") gives [[{}]]; the inner text adds its own levels to depth.
std::string Nested(std::size_t depth, char open, char close, const std::string& inner = "") {
    return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(JsonParse, NestingUpToTheLimitParsesAndDeeperIsRejected) {
    EXPECT_NO_THROW(Parse(Nested(64, '[', ']')));
    // An object counts as a level like an array: 63 + 1 is just allowed, 64 + 1 below is not.
    EXPECT_NO_THROW(Parse(Nested(63, '[', ']', "{}")));
    EXPECT_THROW(Parse(Nested(65, '[', ']')), ParseError);
    EXPECT_THROW(Parse(Nested(64, '[', ']', "{}")), ParseError);
    // Far deeper than any stack would take: cut off at the limit, not parsed through.
    try {
        // The text is 400000 bytes, under the 1048576 allowed here, so the depth limit is what
        // stops it.
        Parse(Nested(200000, '[', ']'), {.maxDepth = 64, .maxBytes = 1 << 20});
        ADD_FAILURE() << "200000 levels parsed";
    } catch (const ParseError& error) {
        EXPECT_STREQ(error.what(), "JSON nesting deeper than 64");
    }
    EXPECT_NO_THROW(Parse(R"({"a":{}})", {.maxDepth = 2}));
    EXPECT_THROW(Parse(R"({"a":{"b":[]}})", {.maxDepth = 2}), ParseError);
    EXPECT_NO_THROW(Parse<OrderedJson>(Nested(64, '[', ']')));
    EXPECT_THROW(Parse<OrderedJson>(Nested(65, '[', ']')), ParseError);
}

TEST(JsonParse, FailuresAreParseErrorsWithAReason) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    // The text with the NUL is given an explicit length, as std::string would otherwise end at
    // that byte and leave a valid document. The over-long one is valid JSON too and fails on its
    // 2002 bytes alone.
    const Case cases[] = {
        {"cut short", R"({"robot_ip":)", "parse error"},
        {"trailing junk", R"({"a":1} x)", "parse error"},
        {"empty", "", "parse error"},
        {"invalid UTF-8", "{\"robot_name\":\"\xC0\xAF\"}", "parse error"},
        {"too long", std::string(2000, ' ') + "{}", "longer than the limit of 1024"},
        {"junk after a NUL byte", std::string("{\"data\":{}}\0garbage", 20), "NUL byte"},
    };
    for (const auto& c : cases) {
        try {
            Parse(c.text, {.maxDepth = 64, .maxBytes = 1024});
            ADD_FAILURE() << c.name << " parsed";
        } catch (const ParseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
    const auto value = Parse(R"({"data":{"robot_name":"r1","robot_ip":"127.0.0.1"}})");
    EXPECT_EQ(value["data"]["robot_ip"], "127.0.0.1");
}

TEST(JsonDump, InvalidUtf8IsReplacedInsteadOfThrowing) {
    // The literal is split because a hex escape runs on over hex digits: the e of end would become
    // part of \xFF.
    Json value = {{"text",
                   "ok\xFF"
                   "end"}};
    EXPECT_THROW(value.dump(), nlohmann::json::exception);  // what the safe dump avoids
    EXPECT_EQ(Dump(value),
              "{\"text\":\"ok\xEF\xBF\xBD"
              "end\"}");
}

TEST(Utf8, InvalidSequencesAreReplacedOncePerMaximalPart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // A cut sequence that was valid so far gives one mark: E2 82 at the end is a proper start.
    // After E0 the next byte must be A0 to BF, so in E0 80 AF nothing belongs together and each
    // byte gets its own mark. ED A0 and F4 90 break off after the first byte the same way.
    const Case cases[] = {
        {"ascii", "plain text", "plain text"},
        {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {"chinese", "遥操作", "遥操作"},
        {"lone continuation", "a\x80z", "a" + r + "z"},
        {"overlong", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut at the end", "x\xE2\x82", "x" + r},
        {"cut before ascii",
         "\xE2\x82"
         "A",
         r + "A"},
        {"invalid lead", "\xFF\xFE", r + r},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.out) << c.name;
}

TEST(JsonFloat, TextIsTheFloatsOwnShortestForm) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {0.8f, "0.8"},
        {175.0f, "175"},
        {-0.0f, "-0"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.text);

    EXPECT_EQ(Json(0.1f).dump(), "0.10000000149011612");  // the widening FloatNumber avoids
    EXPECT_EQ(Json(FloatNumber(0.1f)).dump(), "0.1");
    EXPECT_EQ(Json(FloatNumber(std::numeric_limits<float>::quiet_NaN())).dump(), "null");
}

// Every float written through FloatNumber reads back as the same 32-bit value.
TEST(JsonFloat, WrittenFloatsReadBackBitForBit) {
    std::uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The first four patterns are 1, 2^8, 2^16 and 2^24; the first three are subnormal floats,
        // which only about one in 256 patterns is.
        const std::uint32_t bits = (i < 4) ? std::uint32_t{0x00000001u} << (i * 8) : state;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = Json(FloatNumber(value)).dump();
        double read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        const float back = NarrowToFloat(read);
        std::uint32_t backBits;
        std::memcpy(&backBits, &back, sizeof back);
        // Compared as bits because == would take -0 for 0.
        ASSERT_EQ(backBits, bits) << text;
    }
}

TEST(JsonFloat, NarrowingSaturatesOutsideTheFloatRange) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(NarrowToFloat(1e300), kInf);
    EXPECT_EQ(NarrowToFloat(-1e300), -kInf);
    EXPECT_EQ(NarrowToFloat(static_cast<double>(kMax)), kMax);
    // Floats next to the maximum are 2^104 apart. An excess of 2^102 is under half a step and
    // rounds back to the maximum; 2^103 is exactly half and goes to infinity.
    EXPECT_EQ(NarrowToFloat(static_cast<double>(kMax) + 0x1p102), kMax);
    EXPECT_EQ(NarrowToFloat(static_cast<double>(kMax) + 0x1p103), kInf);
    EXPECT_EQ(NarrowToFloat(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(NarrowToFloat(std::nan(""))));
}

struct Record {
    int bodyTrackMode = 1;
    float steppingSensitivity = 0.8f;
    float height = 175;
    bool backgroundMusic = true;
    std::string name = "default";
    std::uint8_t small = 7;
    std::int64_t wide = 0;
};

TEST(JsonRecord, ReaderTakesFittingMembersAndKeepsDefaultsForTheRest) {
    // 3000000000 is above the int maximum of 2147483647, and 256 is above the 255 of an 8-bit
    // field. -9007199254740993 is -(2^53 + 1), which a double cannot hold, so it arrives intact
    // only if it never passes through one.
    const auto document = Parse(R"({
        "bodyTrackMode": 3000000000,
        "steppingSensitivity": 1.5,
        "height": "180",
        "backgroundMusic": 0,
        "name": "operator",
        "small": 256,
        "wide": -9007199254740993,
        "unknown": [1, 2]
    })");
    Record record;
    EXPECT_FALSE(ReadMember(document, "bodyTrackMode", record.bodyTrackMode));  // out of range
    EXPECT_TRUE(ReadMember(document, "steppingSensitivity", record.steppingSensitivity));
    EXPECT_FALSE(ReadMember(document, "height", record.height));  // a string
    EXPECT_FALSE(ReadMember(document, "backgroundMusic", record.backgroundMusic));
    EXPECT_TRUE(ReadMember(document, "name", record.name));
    EXPECT_FALSE(ReadMember(document, "small", record.small));
    EXPECT_TRUE(ReadMember(document, "wide", record.wide));
    EXPECT_FALSE(ReadMember(document, "absent", record.name));
    EXPECT_FALSE(ReadMember(Json::array(), "name", record.name));

    EXPECT_EQ(record.bodyTrackMode, 1);
    EXPECT_EQ(record.steppingSensitivity, 1.5f);
    EXPECT_EQ(record.height, 175.0f);
    EXPECT_TRUE(record.backgroundMusic);
    EXPECT_EQ(record.name, "operator");
    EXPECT_EQ(record.small, 7);
    EXPECT_EQ(record.wide, -9007199254740993LL);

    std::uint32_t unsignedField = 5;
    // Cast to 32 unsigned bits, -1 would become 4294967295; it is turned down instead.
    EXPECT_FALSE(ReadMember(Parse(R"({"u":-1})"), "u", unsignedField));
    EXPECT_EQ(unsignedField, 5u);
}

// A stored number beyond the float range would read as an infinity: it keeps the
// field's default like any other value that does not fit.
TEST(JsonRecord, NumbersThatAreNotFiniteAsFloatsKeepTheDefault) {
    struct Case {
        const char* text;
        bool taken;
        float expected;
    };
    // 1e39 is finite as a double and too large only as a float. 3.4028235e38 lies slightly above
    // the float maximum but rounds to it, so it is taken.
    const Case cases[] = {
        {R"({"f":1e39})", false, 0.8f},
        {R"({"f":-1e39})", false, 0.8f},
        {R"({"f":1e300})", false, 0.8f},
        {R"({"f":3.4028235e38})", true, std::numeric_limits<float>::max()},
        {R"({"f":-2.5})", true, -2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float field = 0.8f;
        EXPECT_EQ(ReadMember(Parse(c.text), "f", field), c.taken);
        EXPECT_EQ(field, c.expected);
    }
}

TEST(JsonRecord, OrderedWriterKeepsFieldOrderAndFloatText) {
    const Record record;
    OrderedJson document;
    document["bodyTrackMode"] = record.bodyTrackMode;
    document["steppingSensitivity"] = FloatNumber(record.steppingSensitivity);
    document["height"] = FloatNumber(record.height);
    document["backgroundMusic"] = record.backgroundMusic;
    // 175.0 has a decimal point here, unlike the 175 of FloatText, because the library marks
    // floating-point numbers that way when it dumps them.
    EXPECT_EQ(
        Dump(document),
        R"({"bodyTrackMode":1,"steppingSensitivity":0.8,"height":175.0,"backgroundMusic":true})");
}

}  // namespace
}  // namespace engine::json
