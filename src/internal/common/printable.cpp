// Escaping control characters byte by byte.
#include "internal/common/printable.hpp"

#include <algorithm>
#include <cstdint>

namespace internal::common {
namespace {

bool isControl(char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (!isControl(c)) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            const auto byte = static_cast<uint8_t>(c);
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        }
    }
    return shown;
}

bool holdsControlCharacter(std::string_view text) { return std::ranges::any_of(text, isControl); }

}  // namespace internal::common
