// Log lines made harmless and capped, the stream cut into them, and the
// bounded buffer a view keeps them in.
#include "internal/common/log_line.hpp"

#include <gtest/gtest.h>

#include "internal/common/log_buffer.hpp"
#include "internal/common/printable.hpp"

namespace internal::common {
namespace {

TEST(SanitizeLogLine, NothingATerminalWouldObeyGetsThrough) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text ünïcödé 🐳", "plain text ünïcödé 🐳"},
        {"\x1b[31mred\x1b[0m and \x1b[1;32mbold green\x1b[m", "red and bold green"},
        {"a\x1b[2J\x1b[H\x1b[10;20Hb\x1b[?25l", "ab"},  // clear, home, cursor moves
        {"\x1b]0;pwned title\x07"
         "after",
         "after"},                                                 // OSC title ended by BEL
        {"\x1b]8;;http://evil/\x1b\\link\x1b]8;;\x1b\\", "link"},  // OSC hyperlink ended by ST
        {"\x1bPq#0;2;0;0;0\x1b\\x", "x"},                          // DCS (sixel)
        {"\x1b(B\x1b"
         "7text\x1b"
         "8",
         "text"},                            // charset, save/restore cursor
        {"dangling \x1b[", "dangling "},     // cut off mid-sequence
        {"\x1b[31\nx", "\\nx"},              // a control ends a broken CSI
        {"windows line\r", "windows line"},  // CRLF's carriage return
        {"evil\rgood", "evil\\rgood"},       // no overwriting the line
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"bell\x07 tab\t del\x7f", "bell\\x07 tab\\t del\\x7f"},
        {"bad \xff\xfe utf8 \xc3", "bad \\xff\\xfe utf8 \\xc3"},
        {"csi8 \xc2\x9b"
         "31m",
         "csi8 \\u009b31m"},  // 8-bit CSI shown, not obeyed
        {"bidi \xe2\x80\xae"
         "txet",
         "bidi \\u202etxet"},
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(sanitizeLogLine(raw), shown) << printable(raw);
}

TEST(SanitizeLogLine, LongLineIsCutAtACharacterWithAMarker) {
    const std::string oneMiB(1024 * 1024, 'x');
    const std::string shown = sanitizeLogLine(oneMiB);
    EXPECT_EQ(shown, std::string(kLogLineLimit, 'x') + cutMarker(oneMiB.size() - kLogLineLimit));

    // "é" is two bytes: a cut through it keeps neither half.
    std::string accents;
    for (int i = 0; i < 10; ++i) accents += "é";
    EXPECT_EQ(sanitizeLogLine(accents, 0, 5), "éé" + cutMarker(16));
    // Escapes grow a line; the cap holds for what is shown.
    EXPECT_EQ(sanitizeLogLine(std::string(10, '\x01'), 0, 8), "\\x01\\x01" + cutMarker(32));
    EXPECT_EQ(sanitizeLogLine("short", 0, 8), "short");
    EXPECT_EQ(sanitizeLogLine("short", 100, 8), "short" + cutMarker(100));
}

TEST(LogLineSplitter, CutsLinesAcrossChunksAndHoldsNoMoreThanTheCap) {
    LogLineSplitter splitter(8);
    std::vector<std::string> lines;
    splitter.feed("one\ntw", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"one"}));
    splitter.feed("o\r\n\nthree", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));
    // A line without end arrives in many chunks; only the cap is kept.
    for (int i = 0; i < 1000; ++i) splitter.feed("0123456789", lines);
    splitter.feed("\nlast", lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "three012" + cutMarker(5 + 10000 - 8));
    splitter.finish(lines);
    EXPECT_EQ(lines.back(), "last");
    splitter.finish(lines);
    EXPECT_EQ(lines.size(), 5u);
}

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back(std::to_string(i));
    return lines;
}

TEST(LogBuffer, KeepsTheNewestLinesAndCountsTheDroppedOnes) {
    LogBuffer buffer(5);
    EXPECT_EQ(buffer.append(numbered(1, 3)), 0u);
    EXPECT_EQ(buffer.dropped(), 0u);
    EXPECT_EQ(buffer.append(numbered(4, 7)), 2u);  // 1 and 2 go
    EXPECT_EQ(buffer.size(), 5u);
    EXPECT_EQ(buffer.line(0), "3");
    EXPECT_EQ(buffer.first(), 2u);
    EXPECT_EQ(buffer.dropped(), 2u);

    // A burst larger than the buffer: only its newest lines enter.
    EXPECT_EQ(buffer.append(numbered(8, 20)), 5u);
    EXPECT_EQ(buffer.line(0), "16");
    EXPECT_EQ(buffer.line(4), "20");
    EXPECT_EQ(buffer.first(), 15u);
    EXPECT_EQ(buffer.dropped(), 15u);

    // Lines lost on the way count as dropped before the batch.
    buffer.append(numbered(31, 35), 10);
    EXPECT_EQ(buffer.line(0), "31");
    EXPECT_EQ(buffer.first(), 30u);
    EXPECT_EQ(buffer.dropped(), 30u);
    EXPECT_EQ(droppedMarker(buffer.dropped()), "[30 older lines dropped]");

    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.dropped(), 0u);
}

}  // namespace
}  // namespace internal::common
