// What updating and removing the block make of a hosts file's text.
#include <gtest/gtest.h>

#include "internal/hosts/block.hpp"
#include "internal/hosts/hosts.hpp"
#include "support/temp_dir.hpp"

using internal::hosts::entryLine;
using internal::hosts::isCutOffEntryLine;
using internal::hosts::isOwnEntryLine;
using internal::hosts::detail::removeVelunHostsFile;
using internal::hosts::detail::updateHostsFile;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// Checks what updateHostsFile and removeVelunHostsFile make of a hosts file's text, byte for byte.
// Each BlockCase row holds a text and the result expected from either operation; the fixture
// writes the text to a private directory, runs one operation and reads the file back. The same
// parameterized tests run over each of the tables, once for the result and once more for a
// repeated call. An update drops old blocks and puts a fresh one at the end, while a remove only
// takes blocks out. The last test calls the entry line recognisers directly.
const std::string kEntry =
    "10.0.0.5    admin.velun.local chat.velun.local devices.velun.local hub.velun.local login.velun.local "
    "profile.velun.local studio.velun.local api-minio.velun.local velun.local";
// The entry inside is spelled out by hand instead of being made with entryLine, so a change in the
// written format shows up as a failure. It must match the domain and address that the fixture
// passes to the update.
const std::string kBlock = "# VELUN START\n" + kEntry + "\n# VELUN END\n";
// The line between the markers does not have the shape of an entry the program writes. A block
// with both markers is removed whatever it holds; the shape matters only when the end line is
// missing.
const std::string kOldBlock = "# VELUN START\n1.1.1.1    old.local\n# VELUN END\n";
// An entry line as the program writes it, for another address and domain.
const std::string kOwnEntry =
    "1.1.1.1    admin.old.local chat.old.local devices.old.local hub.old.local login.old.local "
    "profile.old.local studio.old.local api-minio.old.local old.local";

// The name also becomes part of the test's name, so within a table it must be unique and made of
// letters, digits and underscores.
struct BlockCase {
    const char* name;
    std::string before;
    // This is more than afterRemove plus the block: an update also strips blank lines at the end
    // and supplies a missing final line feed, and a remove does neither.
    std::string afterUpdate;
    std::string afterRemove;
};

// Shows the case by name in test listings instead of its bytes.
void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }

class HostsBlock : public testing::TestWithParam<BlockCase> {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    std::string afterUpdate() {
        writeFile(dir_ / "hosts", GetParam().before);
        auto updated = updateHostsFile((dir_ / "hosts").string(), "velun.local", "10.0.0.5", false);
        EXPECT_TRUE(updated) << updated.error().message();
        return readFile(dir_ / "hosts");
    }
    std::string afterRemove() {
        writeFile(dir_ / "hosts", GetParam().before);
        auto removed = removeVelunHostsFile((dir_ / "hosts").string(), false);
        EXPECT_TRUE(removed) << removed.error().message();
        return readFile(dir_ / "hosts");
    }
    // GoogleTest builds a new fixture for each test and row, so no row sees the file another one
    // left.
    TempDir dir_;
};

TEST_P(HostsBlock, Update) { EXPECT_EQ(afterUpdate(), GetParam().afterUpdate); }
TEST_P(HostsBlock, Remove) { EXPECT_EQ(afterRemove(), GetParam().afterRemove); }

TEST_P(HostsBlock, RemoveIsIdempotent) {
    std::string once = afterRemove();
    // The second call meets a file without a block, which must count as success and leave the
    // bytes alone.
    ASSERT_TRUE(removeVelunHostsFile((dir_ / "hosts").string(), false));
    EXPECT_EQ(readFile(dir_ / "hosts"), once);
}

TEST_P(HostsBlock, UpdateIsIdempotent) {
    std::string once = afterUpdate();
    // The second update has to take out the block the first one appended and put it back in the
    // same place, with no line feed gained or lost between the operator's lines and the block.
    ASSERT_TRUE(updateHostsFile((dir_ / "hosts").string(), "velun.local", "10.0.0.5", false));
    EXPECT_EQ(readFile(dir_ / "hosts"), once);
}

// Blank lines at the end go on update, so a followed by four line feeds becomes a, one line feed
// and the block, while remove keeps all four. A no-break space counts as blank too. An empty file
// gets the block with no line feed before it. A start line without an end line loses only itself
// here, so b and c after it survive; taking everything up to the end of the file would delete the
// operator's entries. A line holding both markers opens a block, and the next end line closes it.
INSTANTIATE_TEST_SUITE_P(
    Files, HostsBlock,
    testing::Values(
        BlockCase{"no_block_ending_in_line_feed", "127.0.0.1 localhost\n::1 localhost\n",
                  "127.0.0.1 localhost\n::1 localhost\n" + kBlock, "127.0.0.1 localhost\n::1 localhost\n"},
        BlockCase{"no_final_line_feed", "127.0.0.1 localhost", "127.0.0.1 localhost\n" + kBlock,
                  "127.0.0.1 localhost"},
        BlockCase{"block_in_the_middle", "a\n" + kOldBlock + "b\n", "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"empty_file", "", kBlock, ""}, BlockCase{"block_only", kOldBlock, kBlock, ""},
        BlockCase{"three_trailing_empty_lines", "a\n\n\n\n", "a\n" + kBlock, "a\n\n\n\n"},
        BlockCase{"trailing_white_space_lines", "a\n \t\r\n\u00a0\n", "a\n" + kBlock, "a\n \t\r\n\u00a0\n"},
        BlockCase{"carriage_returns_kept", "a\r\n" + kOldBlock + "b\r\n", "a\r\nb\r\n" + kBlock,
                  "a\r\nb\r\n"},
        BlockCase{"crlf_markers_still_found", "a\r\n# VELUN START\r\nx\r\n# VELUN END\r\nb",
                  "a\r\nb\n" + kBlock, "a\r\nb"},
        BlockCase{"marker_with_more_text", "a\n  # VELUN START (old)\nx\n# VELUN END here\nb\n",
                  "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"several_blocks", kOldBlock + "a\n" + kOldBlock + "b\n" + kOldBlock, "a\nb\n" + kBlock,
                  "a\nb\n"},
        BlockCase{"stray_end_line", "a\n# VELUN END\nb\n", "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"unmatched_start_keeps_what_follows", "a\n# VELUN START\nb\nc\n", "a\nb\nc\n" + kBlock,
                  "a\nb\nc\n"},
        BlockCase{"unmatched_start_after_a_block", "a\n" + kOldBlock + "# VELUN START\nb\n",
                  "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"line_with_both_markers_opens", "a\n# VELUN START # VELUN END\nx\n# VELUN END\nb\n",
                  "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"indented_markers", "a\n\t # VELUN START\nx\n   # VELUN END\t\nb\n", "a\nb\n" + kBlock,
                  "a\nb\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Lines of the operator's that hold the marker texts without being marker
// lines, and blocks whose end line never came: the operator's lines stay.
INSTANTIATE_TEST_SUITE_P(
    OperatorLines, HostsBlock,
    testing::Values(
        BlockCase{"comment_mentioning_the_markers",
                  "# VELUN START/END lines below are managed by velun\n127.0.0.1 localhost\n" + kOldBlock +
                      "::1 localhost\n",
                  "# VELUN START/END lines below are managed by velun\n127.0.0.1 localhost\n::1 localhost\n" +
                      kBlock,
                  "# VELUN START/END lines below are managed by velun\n127.0.0.1 localhost\n::1 localhost\n"},
        BlockCase{
            "marker_text_ending_a_host_line", "a\n10.0.0.9 nas # VELUN STARTUP\nb\n" + kOldBlock + "c\n",
            "a\n10.0.0.9 nas # VELUN STARTUP\nb\nc\n" + kBlock, "a\n10.0.0.9 nas # VELUN STARTUP\nb\nc\n"},
        BlockCase{"marker_text_after_other_text", "a\nx # VELUN START\ny\n# VELUN END\nb\n",
                  "a\nx # VELUN START\ny\nb\n" + kBlock, "a\nx # VELUN START\ny\nb\n"},
        BlockCase{"end_marker_text_in_a_longer_word", "a\n10.0.0.7 api # VELUN ENDPOINT\nb\n",
                  "a\n10.0.0.7 api # VELUN ENDPOINT\nb\n" + kBlock, "a\n10.0.0.7 api # VELUN ENDPOINT\nb\n"},
        BlockCase{"unmatched_start_takes_its_own_entry_lines",
                  "a\n# VELUN START\n" + kOwnEntry + "\n" + kOwnEntry + "\nb\n", "a\nb\n" + kBlock, "a\nb\n"},
        BlockCase{"unmatched_start_with_a_carriage_return_entry",
                  "a\r\n# VELUN START\r\n" + kOwnEntry + "\r\nb\r\n", "a\r\nb\r\n" + kBlock, "a\r\nb\r\n"},
        BlockCase{"unmatched_start_keeps_a_near_entry_line",
                  "a\n# VELUN START\n1.1.1.1    admin.old.local chat.old.local\nb\n",
                  "a\n1.1.1.1    admin.old.local chat.old.local\nb\n" + kBlock,
                  "a\n1.1.1.1    admin.old.local chat.old.local\nb\n"},
        BlockCase{"unmatched_start_keeps_an_entry_of_another_shape", "a\n# VELUN START\n1.1.1.1 old.local\n",
                  "a\n1.1.1.1 old.local\n" + kBlock, "a\n1.1.1.1 old.local\n"},
        BlockCase{"unmatched_start_keeps_a_last_line_of_its_own",
                  "a\n# VELUN START\n" + kOwnEntry + "\n10.0.0.9 nas", "a\n10.0.0.9 nas\n" + kBlock,
                  "a\n10.0.0.9 nas"}),
    [](const auto& row) { return std::string(row.param.name); });

// What a write cut off by a full disk or a kill left at the end of the file:
// the block's beginning with no end line. It goes, and the line feed before it stays.
INSTANTIATE_TEST_SUITE_P(
    CutOffBlocks, HostsBlock,
    testing::Values(
        BlockCase{"cut_in_the_entry_line", "a\n# VELUN START\n" + kOwnEntry.substr(0, 40), "a\n" + kBlock,
                  "a\n"},
        BlockCase{"cut_in_the_last_name", "a\n# VELUN START\n" + kOwnEntry.substr(0, kOwnEntry.size() - 1),
                  "a\n" + kBlock, "a\n"},
        BlockCase{"cut_in_the_address", "a\n# VELUN START\n1.1.", "a\n" + kBlock, "a\n"},
        BlockCase{"cut_in_the_separator", "a\n# VELUN START\n1.1.1.1  ", "a\n" + kBlock, "a\n"},
        BlockCase{"cut_after_the_entry_line", "a\n# VELUN START\n" + kOwnEntry + "\n", "a\n" + kBlock, "a\n"},
        BlockCase{"cut_before_its_line_feed", "a\n# VELUN START\n" + kOwnEntry, "a\n" + kBlock, "a\n"},
        BlockCase{"cut_in_the_end_line", "a\n# VELUN START\n" + kOwnEntry + "\n# VELUN E", "a\n" + kBlock,
                  "a\n"},
        BlockCase{"cut_after_the_start_line", "a\n# VELUN START", "a\n" + kBlock, "a\n"},
        BlockCase{"cut_in_the_start_line", "a\n# VELUN ST", "a\n" + kBlock, "a\n"},
        BlockCase{"cut_after_an_old_block", "a\n" + kOldBlock + "# VELUN START\n" + kOwnEntry.substr(0, 12),
                  "a\n" + kBlock, "a\n"},
        BlockCase{"last_line_not_from_an_entry", "a\n# VELUN START\n1.1.1.1    admin.old.local chat.other",
                  "a\n1.1.1.1    admin.old.local chat.other\n" + kBlock,
                  "a\n1.1.1.1    admin.old.local chat.other"},
        BlockCase{"bare_hash_last_line_stays", "a\n#", "a\n#\n" + kBlock, "a\n#"}),
    [](const auto& row) { return std::string(row.param.name); });

// Every beginning of an entry line the program writes is recognised as cut
// off, the whole line as its own, and neither is mistaken in a line of another shape.
TEST(EntryLines, OwnAndCutOff) {
    // The pairs vary what the recognisers must cope with: a domain with a hyphen and several dots,
    // a domain of one letter, an IPv6 address and an IPv4 address of full length.
    for (const auto& [domain, address] :
         {std::pair{"velun.local", "10.0.0.5"}, {"a.b-c.example", "fd00::1:2"}, {"x", "255.255.255.255"}}) {
        const std::string entry = entryLine(domain, address);
        EXPECT_TRUE(isOwnEntryLine(entry)) << entry;
        // In a file with CRLF line ends, the carriage return stays on the line when the text is
        // split at line feeds.
        EXPECT_TRUE(isOwnEntryLine(entry + "\r")) << entry;
        // The two answers exclude each other: a complete entry is not also a cut-off one.
        EXPECT_FALSE(isCutOffEntryLine(entry)) << entry;
        // Runs over each proper beginning, from one character to all but the last. Length zero is
        // left out because an empty line is not a cut-off entry, as the list below checks. For the
        // first pair the longest beginning ends in velun.loca; the names before it already fix the
        // domain as velun.local, so it is cut off and not complete.
        for (size_t length = 1; length < entry.size(); ++length) {
            EXPECT_TRUE(isCutOffEntryLine(entry.substr(0, length))) << entry.substr(0, length);
            EXPECT_FALSE(isOwnEntryLine(entry.substr(0, length))) << entry.substr(0, length);
        }
    }
    // Near misses that both recognisers must refuse. After a start line with no end line,
    // recognised lines are removed, so a match here would cost the operator a line. The single
    // space in the localhost line is already enough, since the program writes four.
    for (std::string_view line : {
             "",
             "127.0.0.1 localhost",
             "127.0.0.1\tlocalhost",
             "10.0.0.5     admin.velun.local",            // five spaces
             "10.0.0.5    chat.velun.local",              // not the first name
             "10.0.0.5    admin.velun.local chat.other",  // another domain
             "10.0.0.5    admin.velun local",
             "10.0.0.256    admin.velun.local",
             "10.0.0.5    admin.#x",
             "host    admin.velun.local",
         }) {
        EXPECT_FALSE(isCutOffEntryLine(line)) << line;
        EXPECT_FALSE(isOwnEntryLine(line)) << line;
    }
    // An entry whose names do not all share one domain is not the program's.
    EXPECT_FALSE(
        isOwnEntryLine("10.0.0.5    admin.a.b chat.a.b devices.a.b hub.a.b login.a.b profile.a.b studio.a.b "
                       "api-minio.x.b a.b"));
}

}  // namespace
