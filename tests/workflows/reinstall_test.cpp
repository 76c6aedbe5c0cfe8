// Install over an installation: asked first (default No), and the operator's
// environment files carried over to the new download as an update carries them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;
using test_support::FakeGitHub;
using test_support::readFile;

class ReinstallTest : public GitHubWorkflowTest {
protected:
    void SetUp() override {
        manager.setConsoleInput(noAnswer);
        asSuperuser(true);
        installed();
        // Edited by the operator after the first install.
        test_support::writeFile(fs::path(installDir()) / ".env", "OPERATOR_SECRET=kept\nADDED_LINE=1\n");
        // The containers do not start, so the install ends before the system hosts file.
        fakes.addRule("docker", "compose* up *", 1);
    }

    Dialog question() const {
        return {Kind::confirmDefaultNo, "Install Again?",
                "VELUN is already installed in " + workDir() +
                    ". Install it again? The deployment files are downloaded anew; your .env and "
                    "velun.env are kept."};
    }

    std::istringstream noAnswer;
};

TEST_F(ReinstallTest, AnsweredNoChangesNothing) {
    ui.answerNext(false);
    manager.handleInstall();
    ui.waitForTasks();

    EXPECT_EQ(ui.dialogs(), std::vector<Dialog>{question()});
    EXPECT_EQ(ui.logLines().back(), info("Installation cancelled by user"));
    EXPECT_EQ(ui.results(), std::vector<std::string>{"declined"});
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), "services: {}\n# the old compose\n");
    EXPECT_EQ(ui.buttons(), kAllEnabled);
}

TEST_F(ReinstallTest, KeepsBothEnvironmentFilesAndReplacesTheDeploymentFiles) {
    const fs::path install = installDir();
    // What a killed earlier download left staged goes; it is nobody's only copy.
    fs::create_directories(install.string() + ".staging");
    test_support::writeFile(install.string() + ".staging/stale.yaml", "half a download");
    ::chmod((install / ".env").c_str(), 0644);
    ui.answerNext(true);
    manager.handleInstall();
    ui.waitForTasks();

    EXPECT_EQ(ui.dialogs().front(), question());
    EXPECT_EQ(readFile(install / ".env"), "OPERATOR_SECRET=kept\nADDED_LINE=1\n") << ui.log();
    EXPECT_EQ(readFile(install / "velun.env"), "OPERATOR_SETTING=kept\n");
    EXPECT_EQ(readFile(install / "compose.yaml"), FakeGitHub::defaultBody("compose.yaml"));
    for (const char* name : {".env", "velun.env"})
        EXPECT_EQ(test_support::modeOf(install / name), 0600u) << name;
    EXPECT_FALSE(fs::exists(install.string() + ".staging"));
    EXPECT_FALSE(fs::exists(install / "stale.yaml"));
    const auto history = ui.history();
    const std::vector<std::string> carried = {
        success("Downloaded to: " + installDir()), info("Restoring environment files..."),
        success("Restored .env file"), success("Restored velun.env file"),
        info("Setting up environment files...")};
    EXPECT_NE(std::search(history.begin(), history.end(), carried.begin(), carried.end()), history.end())
        << ui.log();
}

// Nothing recorded yet (a first install that ended early): no question, but
// files already there are still not overwritten.
TEST_F(WorkflowTest, AnInstallationDirectoryWithoutARecordIsInstalledOverWithoutAQuestion) {
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    std::istringstream noAnswer;
    manager.setConsoleInput(noAnswer);
    asSuperuser(true);
    fs::create_directories(installDir());
    test_support::writeFile(fs::path(installDir()) / ".env", "OPERATOR_SECRET=kept\n");
    fakes.addRule("docker", "compose* up *", 1);
    manager.handleInstall();
    ui.waitForTasks();

    ASSERT_FALSE(ui.dialogs().empty());
    EXPECT_EQ(ui.dialogs().front().title, "Start Failed");
    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_EQ(readFile(fs::path(installDir()) / "velun.env"), FakeGitHub::defaultBody("velun.env"));
}

}  // namespace
}  // namespace workflow_tests
