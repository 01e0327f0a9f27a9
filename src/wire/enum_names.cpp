/*
 * Turns protobuf enum values into log text: the descriptor supplies the schema name, which is
 * rewritten word by word, and a value without a name becomes digits.
 */
#include "wire/enum_names.hpp"

#include <cctype>

namespace teleop::wire {

std::string CapitalisedWords(std::string_view schemaName) {
    std::string out;
    out.reserve(schemaName.size());
    bool startOfWord = true;
    for (char c : schemaName) {
        if (c == '_') {
            startOfWord = true;
            continue;
        }
        // toupper and tolower are undefined for negative values, which a plain char may hold.
        const auto uc = static_cast<unsigned char>(c);
        out.push_back(static_cast<char>(startOfWord ? std::toupper(uc) : std::tolower(uc)));
        startOfWord = false;
    }
    return out;
}

std::string EnumName(const google::protobuf::EnumDescriptor* descriptor, int value) {
    if (descriptor != nullptr) {
        if (const auto* v = descriptor->FindValueByNumber(value)) {
            return CapitalisedWords(v->name());
        }
    }
    return std::to_string(value);
}

}  // namespace teleop::wire
