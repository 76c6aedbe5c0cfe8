// `velun install` over an installation: refused without a terminal or --yes,
// and with --yes the operator's edited .env and velun.env survive it. Runs only
// with a private /etc/hosts (with-private-hosts.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/velun_command.hpp"
#include "internal/docker/environment.hpp"
#include "support/fake_programs.hpp"
#include "support/github_server.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"
#include "velun_run.hpp"

namespace {

using cli_tests::CommandRun;
using cli_tests::velun;

TEST(Reinstall, KeepsTheEditedEnvironmentFilesAndAsksFirst) {
    if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem;
    test_support::TempDir root;
    test_support::FakePrograms fakes;
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    internal::docker::unsetDockerContextVariable();
    const std::string workDir = (root / "VELUN").string();
    const std::filesystem::path installDir = root / "VELUN" / "ZiruRuvez";
    const std::vector<std::string> install = {"install", "--work-dir", workDir, "--base-url", "velun.test"};
    auto withYes = install;
    withYes.insert(withYes.begin(), "--yes");

    const CommandRun first = velun(withYes);
    ASSERT_EQ(first.status, cli::kSucceeded) << first.out << first.err;
    test_support::writeFile(installDir / ".env", "ADMIN_PASSWORD=chosen by the operator\n");
    test_support::writeFile(installDir / "velun.env", "VELUN_SETTING=edited\n");

    const CommandRun unasked = velun(install);
    EXPECT_EQ(unasked.status, cli::kDeclined) << unasked.out << unasked.err;
    EXPECT_NE(unasked.out.find("=== Install Again? ===\nVELUN is already installed in " + workDir + "."),
              std::string::npos)
        << unasked.out;
    EXPECT_NE(unasked.err.find("--yes"), std::string::npos) << unasked.err;

    const CommandRun again = velun(withYes);
    ASSERT_EQ(again.status, cli::kSucceeded) << again.out << again.err;
    EXPECT_NE(again.out.find("Restored .env file"), std::string::npos) << again.out;
    EXPECT_EQ(test_support::readFile(installDir / ".env"), "ADMIN_PASSWORD=chosen by the operator\n");
    EXPECT_EQ(test_support::readFile(installDir / "velun.env"), "VELUN_SETTING=edited\n");
    for (const char* name : {".env", "velun.env"})
        EXPECT_EQ(test_support::modeOf(installDir / name), 0600u) << name;
}

}  // namespace
