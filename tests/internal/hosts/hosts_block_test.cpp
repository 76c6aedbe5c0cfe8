// What updating and removing the block make of a hosts file's text.
#include <gtest/gtest.h>

#include "internal/hosts/hosts.hpp"
#include "support/temp_dir.hpp"

using internal::hosts::detail::removeVelunHostsFile;
using internal::hosts::detail::updateHostsFile;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

const std::string kEntry =
    "10.0.0.5    admin.velun.local chat.velun.local devices.velun.local hub.velun.local login.velun.local "
    "profile.velun.local studio.velun.local api-minio.velun.local velun.local";
const std::string kBlock = "# VELUN START\n" + kEntry + "\n# VELUN END\n";
const std::string kOldBlock = "# VELUN START\n1.1.1.1    old.local\n# VELUN END\n";

struct BlockCase {
    const char* name;
    std::string before;
    std::string afterUpdate;
    std::string afterRemove;
};

// Shows the case by name in test listings instead of its bytes.
void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }

class HostsBlock : public testing::TestWithParam<BlockCase> {
protected:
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
    TempDir dir_;
};

TEST_P(HostsBlock, Update) { EXPECT_EQ(afterUpdate(), GetParam().afterUpdate); }
TEST_P(HostsBlock, Remove) { EXPECT_EQ(afterRemove(), GetParam().afterRemove); }

TEST_P(HostsBlock, UpdateIsIdempotent) {
    std::string once = afterUpdate();
    ASSERT_TRUE(updateHostsFile((dir_ / "hosts").string(), "velun.local", "10.0.0.5", false));
    EXPECT_EQ(readFile(dir_ / "hosts"), once);
}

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
                  "a\nb\n" + kBlock, "a\nb\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
