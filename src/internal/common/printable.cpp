// Escaping what a terminal or a text widget would obey, one UTF-8 sequence at a time.
#include "internal/common/printable.hpp"

#include <algorithm>
#include <cstdint>

namespace internal::common {
namespace {

// Walks a text front to back: decode measures the sequence at the start, then printable copies it
// whole, writes it as a visible escape or, when it is malformed, escapes a single byte and tries
// again at the next. The redraw functions work on raw bytes and escape nothing. A caller that
// wants both must run them before printable, which spells each carriage return as a backslash and
// "r" and so leaves them nothing to cut at.
constexpr char kHex[] = "0123456789abcdef";

bool isControl(char c) {
    // Without the cast, a signed char would make every UTF-8 byte from 0x80 up negative, and so
    // below 0x20.
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point; 0 when it is not one (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t decode(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    // Reads the first byte unchecked, so `text` must not be empty; printable's loop condition
    // ensures that.
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone cannot rule out every overlong form: E0 80 AF passes the loop but yields
    // 0x2F, below the 0x800 a three-byte sequence must reach.
    if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// C1 controls, the separators Qt breaks lines at, and the characters that
// reorder the text around them (a filename "gpj.exe" shown as "exe.jpg").
bool isInvisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendByteEscape(std::string& shown, uint8_t byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
}

void appendCodePointEscape(std::string& shown, char32_t c) {
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(c >> shift) & 0xF];
}

}  // namespace

std::string printable(std::string_view text, LineFeeds lineFeeds) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = decode(text, codePoint);
        if (length == 0) {
            appendByteEscape(shown, static_cast<uint8_t>(text.front()));
            // Dropping one byte, not the length the lead promised, keeps what follows: E2 41
            // becomes "\xe2A".
            text.remove_prefix(1);
            continue;
        }
        const char c = text.front();
        if (length == 1 && isControl(c)) {
            if (c == '\n' && lineFeeds == LineFeeds::Keep)
                shown += c;
            else if (c == '\n')
                shown += "\\n";
            else if (c == '\r')
                shown += "\\r";
            else if (c == '\t')
                shown += "\\t";
            else
                appendByteEscape(shown, static_cast<uint8_t>(c));
        } else if (isInvisibleControl(codePoint)) {
            appendCodePointEscape(shown, codePoint);
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::string_view lastRedraw(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    // Trailing returns are gone by now, so "10%\r50%\r" gives "50%" and not an empty line.
    if (const size_t carriage = line.rfind('\r'); carriage != std::string_view::npos)
        line.remove_prefix(carriage + 1);
    return line;
}

std::string withoutRedraws(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        // On a last line without a feed, `feed` is npos and substr takes all that remains.
        plain.append(lastRedraw(text.substr(0, feed)));
        if (feed == std::string_view::npos) break;
        plain += '\n';
        text.remove_prefix(feed + 1);
    }
    return plain;
}

bool holdsControlCharacter(std::string_view text) { return std::ranges::any_of(text, isControl); }

}  // namespace internal::common
