#pragma once

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace teleop::wire::test {

// "0A 06 0A 02" -> the four bytes; spaces are only for the reader.
inline std::string Bytes(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (high < 0) {
            high = nibble(c);
        } else {
            out.push_back(static_cast<char>((high << 4) | nibble(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Bytes as "0A 06 0A 02", so a failing comparison shows where the bytes part.
inline std::string Hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// Serialises as the senders do (size first, then the bytes) and returns the hex.
inline std::string WireHex(const google::protobuf::MessageLite& message) {
    const size_t size = message.ByteSizeLong();
    std::string out(size, '\0');
    EXPECT_TRUE(message.SerializeToArray(out.data(), static_cast<int>(size)));
    return Hex(out);
}

// Parses as the receivers do: exactly one message from the whole buffer.
template <typename M>
bool ParseHex(std::string_view hex, M& out) {
    return out.ParseFromString(Bytes(hex));
}

// Same bytes whatever the spacing of the hex text.
inline std::string Canonical(std::string_view hex) {
    return Hex(Bytes(hex));
}

// A message built through the generated accessors, and the hex it must serialise to.
struct WriteCase {
    const char* name;
    std::function<std::string()> serialise;  // returns WireHex of the built message
    std::string expected;
};

inline void ExpectWrites(const std::vector<WriteCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.serialise(), Canonical(c.expected));
    }
}

// Bytes as they may arrive, what the parsed message must hold, and the hex it
// serialises back to (known fields first, then the retained unknown ones).
struct ParseCase {
    const char* name;
    std::string input;
    std::function<std::unique_ptr<google::protobuf::Message>()> make;
    std::function<void(const google::protobuf::Message&)> check;
    std::string rewritten;
};

template <typename M>
ParseCase Parses(const char* name, std::string input, std::function<void(const M&)> check,
                 std::string rewritten) {
    return {name, std::move(input), [] { return std::make_unique<M>(); },
            [check = std::move(check)](const google::protobuf::Message& m) {
                check(static_cast<const M&>(m));
            },
            std::move(rewritten)};
}

inline void ExpectParses(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        ASSERT_TRUE(message->ParseFromString(Bytes(c.input)));
        c.check(*message);
        EXPECT_EQ(WireHex(*message), Canonical(c.rewritten));
    }
}

// A double's eight little-endian bytes, for cases whose values are not the point.
inline std::string DoubleHex(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return Hex(bytes);
}

}  // namespace teleop::wire::test
