// `velun remove` ends as it went: a removal that succeeded exits 0 with its
// success lines last and nothing on standard error, and leaves no record. Runs only with a private
// /etc/hosts (with-private-hosts.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/velun_command.hpp"
#include "internal/config/config.hpp"
#include "support/fake_programs.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"
#include "velun_run.hpp"

namespace {

using cli_tests::CommandRun;
using cli_tests::velun;

TEST(RemoveEnding, ASuccessfulRemovalEndsWithItsSuccessAndNoError) {
    if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem;
    test_support::TempDir workDir;
    test_support::FakePrograms fakes;
    const std::string installDir = (workDir / "ZiruRuvez").string();
    std::filesystem::create_directories(installDir);
    ASSERT_TRUE(internal::config::SaveConfig(workDir.str(), {.InstallDir = installDir,
                                                             .BaseURL = "recorded.example",
                                                             .IPAddress = "192.0.2.7",
                                                             .Version = "latest",
                                                             .DockerContext = "native"}));

    std::filesystem::create_directories(workDir / ".velun-snapshots");
    test_support::writeFile(workDir / ".velun-snapshots" / "velun-snapshot-1.tar.zst", "earlier data");

    const CommandRun removed = velun({"--yes", "remove", "--work-dir", workDir.str()});
    EXPECT_EQ(removed.status, cli::kSucceeded) << removed.out << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_TRUE(
        removed.out.ends_with("✅ ✨ VELUN has been removed successfully!\n\n"
                              "=== Removal Complete ===\nVELUN has been removed successfully.\n\n"))
        << removed.out;
    EXPECT_EQ(removed.out.find("❌"), std::string::npos) << removed.out;
    EXPECT_FALSE(std::filesystem::exists(installDir));
    EXPECT_FALSE(std::filesystem::exists(workDir / ".velun-config.json"));
    EXPECT_FALSE(std::filesystem::exists(workDir / ".velun-snapshots")) << "--yes alone makes no backup";

    // Nothing is left that claims an installation.
    const CommandRun status = velun({"status", "--work-dir", workDir.str()});
    EXPECT_NE(status.status, cli::kSucceeded);
    EXPECT_NE((status.out + status.err).find("VELUN is not installed"), std::string::npos) << status.out;
    EXPECT_EQ((status.out + status.err).find(installDir), std::string::npos) << status.out;
}

// At a terminal, "Confirm Removal" and then whether to back up first: Cancel
// (also an empty answer) removes nothing, No removes without a backup.
TEST(RemoveEnding, AtATerminalTheBackupQuestionFollowsTheConfirmation) {
    if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem;
    test_support::TempDir workDir;
    test_support::FakePrograms fakes;
    const std::string installDir = (workDir / "ZiruRuvez").string();
    std::filesystem::create_directories(installDir);
    ASSERT_TRUE(internal::config::SaveConfig(workDir.str(), {.InstallDir = installDir, .Version = "latest"}));
    auto remove = [&](const std::string& typed) {
        return velun({"remove", "--work-dir", workDir.str()}, typed, /*atTerminal=*/true);
    };

    for (const char* typed : {"y\nc\n", "y\n\n", "n\n"}) {
        const CommandRun kept = remove(typed);
        EXPECT_EQ(kept.status, cli::kDeclined) << typed << kept.out;
        EXPECT_TRUE(std::filesystem::exists(workDir / ".velun-config.json")) << typed;
        EXPECT_TRUE(std::filesystem::exists(installDir)) << typed;
    }
    EXPECT_TRUE(fakes.calls().empty());

    const CommandRun removed = remove("y\nn\n");
    EXPECT_EQ(removed.status, cli::kSucceeded) << removed.out << removed.err;
    EXPECT_NE(removed.out.find("=== Back Up First? ===\n"), std::string::npos) << removed.out;
    EXPECT_NE(removed.out.find("[y/n/C] "), std::string::npos) << removed.out;
    EXPECT_FALSE(std::filesystem::exists(workDir / ".velun-config.json"));
    EXPECT_FALSE(std::filesystem::exists(installDir));
}

}  // namespace
