// Outside text on a terminal or in a widget: nothing it holds may move the
// cursor, ring, recolour, reorder or break the line, yet readable text stays.
#include "internal/common/printable.hpp"

#include <gtest/gtest.h>

namespace internal::common {
namespace {

TEST(Printable, EscapesWhatATerminalOrAWidgetWouldObey) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"velun-web-1", "velun-web-1"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"ok\b\b\bbad", "ok\\x08\\x08\\x08bad"},
        // C1 controls: CSI (U+009B) opens a sequence on some terminals.
        {"\xc2\x9b"
         "31m\xc2\x85",
         "\\u009b31m\\u0085"},
        // Right-to-left override, isolates, and Qt's line and paragraph breaks.
        {"\xe2\x80\xae"
         "gpj.exe",
         "\\u202egpj.exe"},
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u2066\\u2069"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u2028b\\u2029"},
        // Readable text stays as it is: accents, the ellipsis Docker writes, emoji, a neighbouring U+202F.
        {"caf\xc3\xa9 \xe2\x80\xa6 \xe2\x9c\x85 \xf0\x9f\x9a\x80 \xe2\x80\xaf",
         "caf\xc3\xa9 \xe2\x80\xa6 \xe2\x9c\x85 \xf0\x9f\x9a\x80 \xe2\x80\xaf"},
        // Not UTF-8: a lone C1 byte, a cut sequence, an overlong ESC, a surrogate, beyond U+10FFFF.
        {"a\x9b"
         "b",
         "a\\x9bb"},
        {"\xe2\x80", "\\xe2\\x80"},
        {"\xc0\x9b", "\\xc0\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // Already escaped text is left alone.
        {"\\x1b\\u202e", "\\x1b\\u202e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
        EXPECT_EQ(printable(printable(c.text)), c.shown) << c.shown;
    }
}

TEST(Printable, KeepsLineFeedsOfABlockWhenAsked) {
    EXPECT_EQ(printable("line one\nline\r two\n", LineFeeds::Keep), "line one\nline\\r two\n");
    EXPECT_EQ(printable("line one\nline two", LineFeeds::Escape), "line one\\nline two");
}

// A progress counter drawn over itself is what the terminal last showed of it.
TEST(Redraws, EachLineKeepsWhatFollowsItsLastCarriageReturn) {
    const struct {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"10%\r50%\r100%", "100%"},
        {"Pulling 1/3\rPulling 3/3\r", "Pulling 3/3"},
        {"crlf\r\n", "crlf\n"},
        {"a\rb\nc\r\nd\re\rf\n", "b\nc\nf\n"},
        {"\n\n", "\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutRedraws(c.text), c.shown) << printable(c.text);
    EXPECT_EQ(lastRedraw("0%\r 99%\r\r"), " 99%");
}

}  // namespace
}  // namespace internal::common
