// Cleaning a stream piece for a text widget.
#include "gui/screens/output_line.hpp"

#include <string>

namespace gui::screens {

namespace {

constexpr char kEscape = '\x1b';

// Removes CSI sequences (ESC [ ... final byte) and two-byte escapes (ESC x).
std::string withoutEscapes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscape) {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
        } else {
            ++i;
        }
    }
    return plain;
}

}  // namespace

QString outputLine(std::string_view piece) {
    while (piece.ends_with('\n')) piece.remove_suffix(1);
    return shownText(withoutEscapes(internal::common::lastRedraw(piece)));
}

QString shownText(std::string_view text, internal::common::LineFeeds lineFeeds) {
    return QString::fromStdString(internal::common::printable(text, lineFeeds));
}

}  // namespace gui::screens
