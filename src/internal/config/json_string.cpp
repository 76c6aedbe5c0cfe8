// A JSON string escaper that validates UTF-8 byte by byte.
#include "internal/config/json_string.hpp"

#include <cstdint>

namespace internal::config {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// its first byte does not begin one (overlong forms and surrogates included).
size_t validSequenceLength(std::string_view text) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // The bounds test comes first, so a sequence cut off by the end of `text` yields 0 instead of
    // a read past it.
    auto continuation = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xBF) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    // `text` must hold at least one byte; the loop in appendJsonString guarantees that.
    uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form of a code point under
        // U+0800; after 0xED one above 0x9F would encode a surrogate.
        uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same narrowing keeps four-byte forms between U+10000 (F0 90 80 80) and U+10FFFF (F4
        // 8F BF BF).
        uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

void appendUnicodeEscape(std::string& out, unsigned codePoint) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
}

// Appends the escape for an ASCII character; false when it is written as itself.
bool appendAsciiEscape(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return true;
        case '\\':
            out += "\\\\";
            return true;
        case '\n':
            out += "\\n";
            return true;
        case '\r':
            out += "\\r";
            return true;
        case '\t':
            out += "\\t";
            return true;
        case '\b':
            out += "\\b";
            return true;
        case '\f':
            out += "\\f";
            return true;
        case '<':
        case '>':
        case '&':
            appendUnicodeEscape(out, static_cast<unsigned>(c));
            return true;
        default:
            if (static_cast<uint8_t>(c) < 0x20) {
                appendUnicodeEscape(out, static_cast<unsigned>(c));
                return true;
            }
            return false;
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view value) {
    out += '"';
    size_t i = 0;
    while (i < value.size()) {
        std::string_view rest = value.substr(i);
        size_t length = validSequenceLength(rest);
        if (length == 0) {
            appendUnicodeEscape(out, 0xFFFD);
            i += 1;
        } else if (length == 1) {
            if (!appendAsciiEscape(out, rest[0])) out += rest[0];
            i += 1;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            // Both separators share their first two bytes, so the third tells them apart.
            appendUnicodeEscape(out, rest[2] == '\xA8' ? 0x2028 : 0x2029);
            i += length;
        } else {
            out.append(rest.substr(0, length));
            i += length;
        }
    }
    out += '"';
}

// Keys are copied unescaped, so they must need no escaping, and each `target` must be non-null.
// Fields keep the span's order; an empty span gives "{", a line feed and "}".
std::string jsonObjectText(std::span<const KeyedField<const std::string>> fields) {
    std::string text = "{\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        text += "  \"";
        text += fields[i].key;
        text += "\": ";
        appendJsonString(text, *fields[i].target);
        text += i + 1 < fields.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

}  // namespace internal::config
