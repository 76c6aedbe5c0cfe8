// Making a log line harmless: escape sequences dropped, the rest through printable.
#include "internal/common/log_line.hpp"

#include "internal/common/printable.hpp"

namespace internal::common {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// A control sequence's end: ESC [ takes parameter and intermediate bytes up to
// a final byte in @..~; ESC ] (OSC), ESC P (DCS), ESC X, ESC ^ and ESC _ run to
// BEL or ESC \ (string terminator); ESC followed by intermediates (0x20-0x2f)
// ends at the next byte; any other ESC x is two bytes. Gives the index after it.
std::size_t skipEscape(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (i >= text.size()) return i;
    const char kind = text[i++];
    if (kind == '[') {
        while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) {
            // A CSI holds no controls; one here means the sequence was broken off.
            if (static_cast<unsigned char>(text[i]) < 0x20) return i;
            ++i;
        }
        return i < text.size() ? i + 1 : i;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        while (i < text.size()) {
            if (text[i] == kBell) return i + 1;
            if (text[i] == kEscape && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
            ++i;
        }
        return i;
    }
    while (static_cast<unsigned char>(kind) >= 0x20 && static_cast<unsigned char>(kind) <= 0x2f &&
           i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
           static_cast<unsigned char>(text[i]) <= 0x2f)
        ++i;
    if (static_cast<unsigned char>(kind) >= 0x20 && static_cast<unsigned char>(kind) <= 0x2f &&
        i < text.size())
        ++i;
    return i;
}

// The 8-bit CSI (U+009B) is a C1 control that printable escapes visibly, so
// only the 7-bit forms need taking out here.
std::string withoutEscapes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t escape = text.find(kEscape, i);
        if (escape == std::string_view::npos) {
            plain.append(text.substr(i));
            break;
        }
        plain.append(text.substr(i, escape - i));
        i = skipEscape(text, escape);
    }
    return plain;
}

// The longest prefix of valid UTF-8 `text` of at most `limit` bytes that ends
// on a character boundary.
std::size_t boundaryAtMost(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

std::string cutMarker(std::size_t cutBytes) { return " [... " + std::to_string(cutBytes) + " bytes cut]"; }

std::string sanitizeLogLine(std::string_view raw, std::size_t alreadyCut, std::size_t limit) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string shown = printable(withoutEscapes(raw));
    if (shown.size() <= limit && alreadyCut == 0) return shown;
    const std::size_t kept = boundaryAtMost(shown, limit);
    const std::size_t cut = shown.size() - kept + alreadyCut;
    shown.resize(kept);
    return shown + cutMarker(cut);
}

void LogLineSplitter::take(std::string_view piece) {
    // What is held may grow to the limit; escapes make the shown line longer
    // than its bytes, which sanitizeLogLine caps again.
    const std::size_t room = pending_.size() < limit_ ? limit_ - pending_.size() : 0;
    if (piece.size() <= room) {
        pending_.append(piece);
        return;
    }
    pending_.append(piece.substr(0, room));
    cut_ += piece.size() - room;
}

void LogLineSplitter::feed(std::string_view chunk, std::vector<std::string>& lines) {
    while (!chunk.empty()) {
        const std::size_t feed = chunk.find('\n');
        if (feed == std::string_view::npos) {
            take(chunk);
            return;
        }
        take(chunk.substr(0, feed));
        lines.push_back(sanitizeLogLine(pending_, cut_, limit_));
        pending_.clear();
        cut_ = 0;
        chunk.remove_prefix(feed + 1);
    }
}

void LogLineSplitter::finish(std::vector<std::string>& lines) {
    if (pending_.empty() && cut_ == 0) return;
    lines.push_back(sanitizeLogLine(pending_, cut_, limit_));
    pending_.clear();
    cut_ = 0;
}

}  // namespace internal::common
