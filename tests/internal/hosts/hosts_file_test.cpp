// The hosts file operations as a whole: progress lines, failures, refusals and
// what happens to the file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "build_settings.hpp"
#include "internal/common/printable.hpp"
#include "internal/hosts/hosts.hpp"
#include "support/temp_dir.hpp"

using internal::hosts::detail::removeVelunHostsFile;
using internal::hosts::detail::updateHostsFile;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

using namespace std::string_view_literals;

// Runs the whole update and remove operations on real files and checks the printed lines, the
// error texts and the state of the file afterwards. SetUp writes original_ to hosts_ in a fresh
// directory before each test, so a refused or undone change can be checked by comparing with
// original_. Other tests aim at paths that cannot be read, are not regular files or cannot be
// written. For read and write failures, a failed update is expected to carry the admin/sudo hint
// and a failed remove is not.
class HostsFile : public testing::Test {
protected:
    void SetUp() override { writeFile(hosts_, original_); }
    std::string path() const { return hosts_.string(); }

    TempDir dir_;
    // Members are initialised in the order of declaration, so dir_ has to stay above this one.
    std::filesystem::path hosts_ = dir_ / "hosts";
    std::string original_ = "127.0.0.1 localhost\n";
};

TEST_F(HostsFile, VerboseLines) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(updateHostsFile(path(), "velun.local", "10.0.0.5", true));
    ASSERT_TRUE(removeVelunHostsFile(path(), true));
    // The first two lines come from the update and the last from the remove, which does not
    // announce its start.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Updating hosts file: " + path() +
                                                          "\nHosts file updated successfully\n"
                                                          "VELUN entries removed from hosts file\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(updateHostsFile(path(), "velun.local", "10.0.0.5", false));
    ASSERT_TRUE(removeVelunHostsFile(path(), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // After two rounds of update and remove the text is back to the original, with no line feed
    // left behind.
    EXPECT_EQ(readFile(hosts_), original_);
}

TEST_F(HostsFile, AcceptsIpv6) {
    ASSERT_TRUE(updateHostsFile(path(), "velun.local", "fd00::5", false));
    // The leading line feed in the search shows that the address starts a line of its own.
    EXPECT_NE(readFile(hosts_).find("\nfd00::5    admin.velun.local "), std::string::npos);
}

TEST_F(HostsFile, RefusesUnsafeValuesAndLeavesTheFileUntouched) {
    struct Case {
        std::string_view domain;
        std::string_view ip;
        const char* messageStart;
    } cases[] = {
        {"velun.local", "10.0.0.5\n6.6.6.6 evil", "invalid IP address"},
        {"velun.local", "10.0.0", "invalid IP address"},
        {"velun.local", "", "invalid IP address"},
        {"velun.local", "host.example", "invalid IP address"},
        {"velun.local evil.com", "10.0.0.5", "invalid base domain"},
        {"velun.local\n1.2.3.4 bank.com", "10.0.0.5", "invalid base domain"},
        {"velun\t.local", "10.0.0.5", "invalid base domain"},
        {"velun#.local", "10.0.0.5", "invalid base domain"},
        {"velun\x7f.local", "10.0.0.5", "invalid base domain"},
        {"", "10.0.0.5", "invalid base domain"},
        // inet_pton stops at a NUL; the bytes after it would still reach the file.
        {"velun.local", "127.0.0.1\0\n# VELUN END\n6.6.6.6 bank.example.com\n#"sv, "invalid IP address"},
        {"velun.local", "10.0.0.5\0"sv, "invalid IP address"},
        {"velun.local", "10.0.0.5\r", "invalid IP address"},
        {"velun.local\0evil"sv, "10.0.0.5", "invalid base domain"},
    };
    for (const auto& c : cases) {
        auto updated = updateHostsFile(path(), std::string(c.domain), std::string(c.ip), false);
        ASSERT_FALSE(updated) << c.domain << " / " << c.ip;
        // Holds for each row, including those whose value contains a line feed, a NUL or the 0x7f
        // character.
        EXPECT_FALSE(internal::common::holdsControlCharacter(updated.error().message())) << "shown escaped";
        EXPECT_TRUE(updated.error().message().starts_with(c.messageStart)) << updated.error().message();
        // Compared after each row, so a change to the file is reported with the row that caused
        // it.
        EXPECT_EQ(readFile(hosts_), original_);
    }
}

TEST_F(HostsFile, ReadFailures) {
    // The parent directory does not exist either, so the read is the step that fails.
    const std::string missing = (dir_ / "none" / "hosts").string();
    auto updated = updateHostsFile(missing, "velun.local", "10.0.0.5", false);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().message().starts_with("failed to read hosts file: "))
        << updated.error().message();
    EXPECT_TRUE(updated.error().message().ends_with(" (may need admin/sudo)")) << updated.error().message();
    EXPECT_NE(updated.error().message().find(missing), std::string::npos);

    auto removed = removeVelunHostsFile(dir_.str(), false);  // a directory
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().message().starts_with("failed to read hosts file: "))
        << removed.error().message();
    EXPECT_EQ(removed.error().message().find("admin/sudo"), std::string::npos);
}

// What can be planted at the path: nothing that hangs the reader (a FIFO with
// no writer) or exhausts its memory (an endless device, a huge sparse file).
TEST_F(HostsFile, ReadsOnlyABoundedRegularFile) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    // The link itself is harmless to follow; the refusal has to come from the type of its target,
    // a device.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero");
    { std::ofstream huge(dir_ / "huge"); }
    // One byte above the limit, reached by setting the size rather than by writing that much data.
    std::filesystem::resize_file(dir_ / "huge", static_cast<uintmax_t>(build_settings::kHostsMaxBytes) + 1);
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "is not a regular file"},
        {"zero", "is not a regular file"},
        {"huge", "is larger than"},
    };
    for (const auto& c : cases) {
        const std::string planted = (dir_ / c.name).string();
        // Both operations run on the same path before the loop body starts, and both must refuse
        // it while reading.
        for (const auto& result : {updateHostsFile(planted, "velun.local", "10.0.0.5", false),
                                   removeVelunHostsFile(planted, false)}) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_TRUE(result.error().message().starts_with("failed to read hosts file: "))
                << result.error().message();
            EXPECT_NE(result.error().message().find(c.reason), std::string::npos) << result.error().message();
        }
    }
    // Neither operation may have shortened or replaced the file it refused.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "huge"),
              static_cast<uintmax_t>(build_settings::kHostsMaxBytes) + 1);
}

TEST_F(HostsFile, WriteFailures) {
    // /proc cannot take a new file even from the administrator, yet its files read fine.
    if (::access("/proc/version", R_OK) != 0) GTEST_SKIP() << "no /proc to try a refused write on";
    // Reading this file succeeds, so the error must come from the write step.
    auto updated = updateHostsFile("/proc/version", "velun.local", "10.0.0.5", false);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().message().starts_with("failed to write hosts file: "))
        << updated.error().message();
    EXPECT_TRUE(updated.error().message().ends_with(" (may need admin/sudo)")) << updated.error().message();

    // There is no block to take out here, yet a write error is expected: remove goes on to write
    // even when nothing was found.
    auto removed = removeVelunHostsFile("/proc/version", false);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().message().starts_with("failed to write hosts file: "))
        << removed.error().message();
    EXPECT_EQ(removed.error().message().find("admin/sudo"), std::string::npos);
}

TEST_F(HostsFile, KeepsPermissionBitsAndFollowsASymlink) {
    // The mode is set explicitly so that the check below does not depend on the umask.
    ASSERT_EQ(::chmod(hosts_.c_str(), 0640), 0);
    std::filesystem::create_symlink(hosts_, dir_ / "link");
    // The update goes through the link. Replacing the link with a new file would leave hosts_
    // without the block and fail the checks below.
    ASSERT_TRUE(updateHostsFile((dir_ / "link").string(), "velun.local", "10.0.0.5", false));

    struct stat status {};
    ASSERT_EQ(::stat(hosts_.c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link"));
    EXPECT_NE(readFile(hosts_).find("# VELUN START"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);  // no temporary left
}

}  // namespace
