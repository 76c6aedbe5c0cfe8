// `velun remove` ends as it went: a removal that succeeded exits 0 with its
// success lines last and nothing on standard error. Runs only with a private
// /etc/hosts (with-private-hosts.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/velun_command.hpp"
#include "internal/config/config.hpp"
#include "support/fake_programs.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"

namespace {

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

CommandRun velun(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int status = cli::runVelun(args, {in, out, err, false, false});
    return {status, out.str(), err.str()};
}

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

    const CommandRun removed = velun({"--yes", "remove", "--work-dir", workDir.str()});
    EXPECT_EQ(removed.status, cli::kSucceeded) << removed.out << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_TRUE(
        removed.out.ends_with("✅ ✨ VELUN has been removed successfully!\n\n"
                              "=== Removal Complete ===\nVELUN has been removed successfully.\n\n"))
        << removed.out;
    EXPECT_EQ(removed.out.find("❌"), std::string::npos) << removed.out;
    EXPECT_FALSE(std::filesystem::exists(installDir));
}

}  // namespace
