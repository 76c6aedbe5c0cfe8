// Texts on their way to a system call, and texts on their way to a terminal.
#include "internal/common/paths.hpp"

#include <gtest/gtest.h>

#include "internal/common/printable.hpp"

namespace {

using namespace std::string_view_literals;
using internal::common::baseName;
using internal::common::printable;
using internal::common::systemPath;

// Checks by small tables how texts are prepared for system calls and for display. systemPath
// returns a text unchanged unless it holds a NUL, and its error shows the text through printable,
// which ties the two together.
TEST(SystemPath, RefusesATextHoldingNulAndShowsItEscaped) {
    EXPECT_EQ(systemPath("/w/VELUN/ZiruRuvez").value(), "/w/VELUN/ZiruRuvez");
    EXPECT_EQ(systemPath("").value(), "");
    // The sv suffix keeps the full length; as plain C strings these would end at the NUL and look
    // valid.
    for (auto text : {"/etc\0/ZiruRuvez"sv, "\0"sv, "/w/VELUN\0"sv}) {
        auto path = systemPath(text);
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().message(), "invalid path \"" + printable(text) + "\": it holds a NUL byte");
    }
    EXPECT_EQ(systemPath("/etc\0/ZiruRuvez"sv).error().message(),
              "invalid path \"/etc\\x00/ZiruRuvez\": it holds a NUL byte");
}

TEST(BaseName, IsTheLastElementOfTheCleanedPath) {
    // A trailing slash is dropped before the last element is taken; the root stays "/" and an
    // empty path becomes ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/w/ZiruRuvez", "ZiruRuvez"},
        {"/w/ZiruRuvez/", "ZiruRuvez"},
        {"hosts", "hosts"},
        {"/", "/"},
        {"", "."},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(baseName(path), expected) << path;
}

TEST(Printable, EscapesControlCharactersOnly) {
    // Line feed, carriage return and tab get short forms, other controls \x and two digits. UTF-8
    // letters and a lone backslash pass unchanged.
    const std::pair<std::string_view, const char*> cases[] = {
        {"compose.yaml", "compose.yaml"}, {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J.env", "\\x1b[2J.env"},  {"nul\0x"sv, "nul\\x00x"},
        {"del\x7f", "del\\x7f"},          {"caf\xC3\xA9 \\", "caf\xC3\xA9 \\"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown);
}

}  // namespace
