/*
 * Checks ParseHostOptions on lists of arguments: a good list gives options, a bad one gives no
 * options and a message that points to --help, and --help itself sets the help flag with the
 * console's commands in the message.
 */
#include "host/host_options.hpp"

#include <gtest/gtest.h>

namespace teleop::host {
namespace {

TEST(HostOptions, ChecksEveryValue) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
    // Numbers must be whole, finite and above zero: "72hz", "nan", "inf", "0" and "-1" are each
    // refused, as is an option whose value is missing or empty.
    const Case cases[] = {
        {{}, true},
        {{"--demo", "--short", "--no-camera", "--log-stderr"}, true},
        {{"--rate", "90", "--seconds", "2.5"}, true},
        {{"--robot-address", "127.0.0.7"}, true},
        {{"--rate"}, false},
        {{"--rate", "0"}, false},
        {{"--rate", "72hz"}, false},
        {{"--rate", "nan"}, false},
        {{"--seconds", "-1"}, false},
        {{"--seconds", "inf"}, false},
        {{"--robot-address", "10.0.0.7"}, false},  // the demo robot lives on this machine
        {{"--robot-address", "localhost"}, false},
        {{"--robot-address", "127.0.0.1; rm -rf /"}, false},
        {{"--log-file"}, false},
        {{"--log-file", ""}, false},
        {{"--verbose"}, false},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = ParseHostOptions(c.arguments);
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(parsed.options.has_value(), c.accepted) << line;
        // A refusal is not a request for help, so the flag stays false for the bad lists too.
        EXPECT_FALSE(parsed.help) << line;
        if (!c.accepted) {
            EXPECT_NE(parsed.message.find("--help"), std::string::npos) << line;
        }
    }
}

// An option pasted from a legacy terminal, or a long run of junk, is echoed escaped and cut.
TEST(HostOptions, AnUnknownOptionIsEchoedEscapedAndCut) {
    const ParsedOptions parsed =
        ParseHostOptions({"--r\xe4te\x1b[2J\xe2\x80\xae" + std::string(100000, 'x')});
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_TRUE(
        parsed.message.starts_with("teleop-operator: unknown option --r\\xe4te\\x1b[2J\\u202exxx"))
        << parsed.message;
    EXPECT_TRUE(parsed.message.ends_with("x… (see --help)")) << parsed.message;
    // 100000 characters went in, so a bound of 120 bytes for the whole message proves the cut.
    EXPECT_LT(parsed.message.size(), 120u);
}

TEST(HostOptions, ReadsTheValuesAndExplainsTheConsole) {
    const ParsedOptions parsed = ParseHostOptions(
        {"--short", "--rate", "90", "--robot-address", "127.0.0.9", "--log-file", "/tmp/x.log"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->demo);  // the short run is the demo's
    EXPECT_TRUE(parsed.options->shortDemo);
    EXPECT_EQ(parsed.options->frameRate, 90.0);
    EXPECT_EQ(parsed.options->robotAddress, "127.0.0.9");
    EXPECT_EQ(parsed.options->logFile, "/tmp/x.log");
    // No arguments at all is a valid list and leaves the frame rate at 72.
    EXPECT_EQ(ParseHostOptions({}).options->frameRate, 72.0);

    const ParsedOptions help = ParseHostOptions({"--help"});
    EXPECT_TRUE(help.help);
    for (const char* word : {"--demo", "--log-stderr", "select DROPDOWN ENTRY", "press BUTTON",
                             "type INPUT TEXT", "toggle TOGGLE", "slide SLIDER VALUE",
                             "snapshot [FILE]", "wait SECONDS", "show [PANEL]", "quit"}) {
        EXPECT_NE(help.message.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace teleop::host
