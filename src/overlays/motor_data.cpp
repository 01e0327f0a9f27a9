/*
 * Converts between MotorData, two lists of floats, and its JSON text. Reading goes through
 * ReadMotorDataJson, which checks the size and then runs a Reader over the text in one forward
 * pass; all of its methods share the cursor pos_. A malformed text throws ReadFailure from any
 * depth, and ReadMotorDataJson turns that into an error message. A reading thus ends as a record,
 * as an error, or as neither when the text is blank or null.
 */
#include "overlays/motor_data.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "engine/io/json.hpp"

namespace teleop {

namespace {

void AppendList(std::string& out, const std::vector<float>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += engine::json::FloatText(values[i]);
    }
    out += ']';
}

// A type of its own, so that ReadMotorDataJson catches only malformed text. Other exceptions, such
// as a failed allocation, pass on to the caller.
struct ReadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A small recursive reader: the robot's text is not trusted, so the depth is
// bounded (no stack exhaustion) and every failure is a ReadFailure.
class Reader {
  public:
    // Keeps a view, not a copy: the text must outlive the reader.
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<MotorDataText> Read() {
        SkipWhitespace();
        if (AtEnd()) return std::nullopt;
        // TryWord checks no word boundary, so \"nullx\" gets this far and is then refused by
        // ExpectEnd.
        if (TryWord("null")) {
            ExpectEnd();
            return std::nullopt;
        }
        if (Peek() != '{') Fail("expected an object");
        MotorDataText record;
        ReadObject(record);
        ExpectEnd();
        return record;
    }

  private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Returns '\\0' at the end of the text, which lets callers compare without a bounds check. No
    // caller accepts that character, so a cut-off text fails like any other mismatch.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    // The offset is the cursor's place in bytes, counted from 0, at the moment of the failure.
    [[noreturn]] void Fail(const std::string& what) const {
        throw ReadFailure(what + " at offset " + std::to_string(pos_));
    }

    void SkipWhitespace() {
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    void ExpectEnd() {
        SkipWhitespace();
        if (!AtEnd()) Fail("unexpected text after the value");
    }

    // Moves the cursor only on a match. substr needs pos_ within the text or at its end and
    // shortens the piece near the end, so a cut-off word simply does not match.
    bool TryWord(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // The outer object has depth 1, a list or container inside it depth 2, and so on. It must be
    // called before descending, since the recursion in SkipValue is stopped by nothing else.
    void Enter(int depth) const {
        if (depth > kMaxMotorDataDepth)
            Fail("nesting deeper than " + std::to_string(kMaxMotorDataDepth));
    }

    void ReadObject(MotorDataText& record) {
        Enter(1);
        Expect('{');
        SkipWhitespace();
        if (Peek() == '}') {
            ++pos_;
            return;
        }
        // One key and value per round. After a comma the next round insists on a string, so a
        // trailing comma as in {\"a\":1,} fails.
        for (;;) {
            SkipWhitespace();
            const std::string key = ReadString();
            SkipWhitespace();
            Expect(':');
            SkipWhitespace();
            // If a key comes twice, the last one wins: ReadList clears the list first and the flag
            // is overwritten, even by null.
            if (key == "motor_cur") {
                record.hasMotorCur = ReadList(record.data.motor_cur, key);
            } else if (key == "eef_cur") {
                record.hasEefCur = ReadList(record.data.eef_cur, key);
            } else {
                // Unknown keys are allowed, but their values must still be well formed, or the
                // whole text is refused.
                SkipValue(2);
            }
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            Expect('}');
            return;
        }
    }

    // False for null: the list counts as absent.
    bool ReadList(std::vector<float>& out, const std::string& key) {
        out.clear();
        if (TryWord("null")) return false;
        if (Peek() != '[') Fail(key + " is not a list");
        Enter(2);
        ++pos_;
        SkipWhitespace();
        // An empty list returns true: it is present without values, unlike null.
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipWhitespace();
            out.push_back(ReadListNumber(key));
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            Expect(']');
            return true;
        }
    }

    float ReadListNumber(const std::string& key) {
        constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // A null entry becomes NaN instead of being dropped, so later values keep their index: in
        // [1,null,3] the 3 stays at index 2.
        if (TryWord("NaN") || TryWord("null")) return kNaN;
        if (TryWord("Infinity")) return kInf;
        // Must come before the number check, which would accept the minus sign and then fail on
        // the letter after it.
        if (TryWord("-Infinity")) return -kInf;
        const char c = Peek();
        if (c != '-' && (c < '0' || c > '9')) Fail(key + " holds something other than a number");
        return ReadNumber();
    }

    // The JSON number grammar, read straight into a float (no double rounding,
    // so the writer's shortest texts come back exactly).
    float ReadNumber() {
        const std::size_t start = pos_;
        if (Peek() == '-') ++pos_;
        // A leading zero ends the integer part. In \"012\" only the 0 is taken, and the caller
        // then fails because it finds a 1 where a comma or bracket belongs.
        if (Peek() == '0') {
            ++pos_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            SkipDigits();
        } else {
            Fail("malformed number");
        }
        if (Peek() == '.') {
            ++pos_;
            if (SkipDigits() == 0) Fail("malformed number");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (SkipDigits() == 0) Fail("malformed number");
        }
        // The grammar is checked by hand first because from_chars has rules of its own; for
        // instance, it also accepts \"inf\" and \"nan\".
        const std::string_view token = text_.substr(start, pos_ - start);
        float value = 0.0f;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        // On this error from_chars leaves value untouched and does not say whether the number was
        // too large or too small, so OutOfRange works that out from the text.
        if (error == std::errc::result_out_of_range) return OutOfRange(token);
        if (error != std::errc() || end != token.data() + token.size()) Fail("malformed number");
        return value;
    }

    // Returns how many digits were passed, so callers can refuse \"1.\" and \"1e\", where at least
    // one is required.
    std::size_t SkipDigits() {
        const std::size_t start = pos_;
        while (Peek() >= '0' && Peek() <= '9') ++pos_;
        return pos_ - start;
    }

    // Saturates: beyond the float range gives +-infinity, below it +-0.
    static float OutOfRange(std::string_view token) {
        // Needs a token that has passed the number grammar. It finds the power of ten of the first
        // non-zero digit and adds the written exponent; the sign of the sum tells overflow from
        // underflow. For 123e40 that is 2 + 40 = 42, giving infinity; for 0.001e-50 it is -3 - 50
        // = -53, giving zero.
        const bool negative = !token.empty() && token.front() == '-';
        long long leading = 0;  // decimal exponent of the first non-zero digit
        bool found = false;
        std::size_t i = negative ? 1 : 0;
        long long integerDigits = 0;
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            if (!found && token[i] != '0') {
                found = true;
                integerDigits = 0;
            }
            if (found) ++integerDigits;
        }
        // The first of n integer digits stands for 10 to the power n - 1: 123 has three digits, so
        // leading is 2.
        if (found) leading = integerDigits - 1;
        if (i < token.size() && token[i] == '.') {
            long long place = 0;
            for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
                // Counts down from the decimal point: the first decimal is place -1, so in 0.001
                // the 1 gives leading -3.
                --place;
                if (!found && token[i] != '0') {
                    found = true;
                    leading = place;
                }
            }
        }
        long long exponent = 0;
        if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            bool exponentNegative = false;
            if (i < token.size() && (token[i] == '+' || token[i] == '-'))
                exponentNegative = token[i++] == '-';
            for (; i < token.size(); ++i) {
                // Digits stop counting once the exponent reaches a billion, so it stays below ten
                // billion and cannot overflow however many digits follow.
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
            }
            if (exponentNegative) exponent = -exponent;
        }
        // Comparing with zero is enough, because numbers that do not fit a float lie far from 1 on
        // either side. A token with only zero digits gives zero.
        const float magnitude =
            found && leading + exponent >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
        return negative ? -magnitude : magnitude;
    }

    std::string ReadString() {
        Expect('"');
        std::string out;
        for (;;) {
            if (AtEnd()) Fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return out;
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and every non-ASCII character would be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd()) Fail("unterminated string");
            const char escape = text_[pos_++];
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    AppendUtf8(out, ReadHex4());
                    break;
                default:
                    Fail("bad escape in a string");
            }
        }
    }

    unsigned ReadHex4() {
        // The length is checked once up front, as the loop below reads four characters without
        // looking for the end.
        if (pos_ + 4 > text_.size()) Fail("bad \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = text_[pos_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= unsigned(h - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return value;
    }

    // Key names only matter when they are ASCII; surrogates become U+FFFD.
    static void AppendUtf8(std::string& out, unsigned code) {
        // Each half of a surrogate pair arrives here on its own and is replaced on its own, so a
        // pair yields two replacement characters. Four hex digits reach 0xFFFF at most, so three
        // bytes are always enough.
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            // For example, 0xE9 becomes the bytes 0xC3 0xA9: the upper bits give 3, the lower six
            // give 0x29.
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Only containers count towards the depth.
    void SkipValue(int depth) {
        SkipWhitespace();
        const char c = Peek();
        if (c == '"') {
            ReadString();
        } else if (c == '{' || c == '[') {
            Enter(depth);
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            SkipWhitespace();
            if (Peek() == close) {
                ++pos_;
                return;
            }
            for (;;) {
                SkipWhitespace();
                if (c == '{') {
                    ReadString();
                    SkipWhitespace();
                    Expect(':');
                }
                // The only recursion in the reader. Each level adds one to the depth, and Enter
                // refuses the next container once the limit is passed.
                SkipValue(depth + 1);
                SkipWhitespace();
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect(close);
                return;
            }
        } else if (TryWord("true") || TryWord("false") || TryWord("null") || TryWord("NaN") ||
                   TryWord("Infinity") || TryWord("-Infinity")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // The word tests came first, so \"-Infinity\" never gets here. The number is read only
            // to check its grammar.
            ReadNumber();
        } else {
            Fail("unexpected character");
        }
    }

    std::string_view text_;
    // Never exceeds the size of the text: it advances only over characters that have been seen to
    // exist.
    std::size_t pos_ = 0;
};

}  // namespace

// Writes both keys even for empty lists, so reading the result back marks both lists as present.
std::string ToJson(const MotorData& data) {
    std::string out = "{\"motor_cur\":";
    AppendList(out, data.motor_cur);
    out += ",\"eef_cur\":";
    AppendList(out, data.eef_cur);
    out += '}';
    return out;
}

MotorDataReading ReadMotorDataJson(std::string_view json) {
    MotorDataReading reading;
    // Checked before any parsing, so an oversized text costs no more than this comparison and the
    // message.
    if (json.size() > kMaxMotorDataTextBytes) {
        reading.error = "text of " + std::to_string(json.size()) + " bytes is longer than " +
                        std::to_string(kMaxMotorDataTextBytes);
        return reading;
    }
    try {
        reading.record = Reader(json).Read();
    } catch (const ReadFailure& failure) {
        reading.error = failure.what();
    }
    return reading;
}

// For callers that need no reason: an unreadable text and a blank or null one both give nullopt.
std::optional<MotorData> MotorDataFromJson(std::string_view json) {
    MotorDataReading reading = ReadMotorDataJson(json);
    if (!reading.record) return std::nullopt;
    // The explicit move is needed because a member of a local object is not moved from
    // automatically on return; without it both lists would be copied.
    return std::move(reading.record->data);
}

}  // namespace teleop
