// A complete update: backup beside the installation, environment files kept,
// record saved, hosts block rewritten, closing status workflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "internal/downloader/downloader.hpp"
#include "internal/hosts/hosts.hpp"
#include "private_hosts.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;
using test_support::readFile;

// Runs the whole update and pins its order. New files, the carried-over environment files and the
// new images are all ready before the containers stop; the snapshot and the backup follow while
// they are down, and the start comes after that.
TEST_F(WorkflowTest, UpdateReplacesFilesKeepsEnvironmentAndBackup) {
    // This update goes on to rewrite the hosts file, so it must have a private one to work on.
    REQUIRE_PRIVATE_HOSTS();
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    installed("1.4");
    const fs::path backup = installDir() + ".backup";
    fs::create_directories(backup);
    // Marks the old backup, so that the check near the end can tell a replaced backup from one
    // that was merged into.
    test_support::writeFile(backup / "stale", "from an earlier update");
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const std::vector<std::string> expected = {
        info("Updating VELUN..."),
        info("Checking for updates..."),
        info("Changed: compose.yaml"),
        info("Downloading latest version..."),
        success("Downloaded latest version"),
        info("Restoring environment files..."),
        success("Restored .env file"),
        success("Restored velun.env file"),
        info("Pulling new images..."),
        success("New images pulled"),
        info("Stopping containers..."),
        success("Containers stopped"),
        info("Taking a snapshot of the platform's data..."),
        kSnapshotSaved,
        info("Creating backup at: " + backup.string()),
        success("Backup created"),
        info("Starting containers with new version..."),
        success("Containers started successfully"),
        info("Updating hosts file..."),
        success("Hosts file updated"),
        success("\xE2\x9C\xA8 VELUN updated successfully from 1.4 to latest!"),
        info("Retrieving container status..."),
        success("Status retrieved successfully"),
    };
    // Snapshot names differ from run to run, so they are masked before the comparison. The rest
    // must match line for line, with nothing extra in between.
    EXPECT_EQ(withSnapshotNamesHidden(ui.history()), expected);
    // The history above has 23 lines, but the visible log holds just the last two: the closing
    // status workflow starts with an empty log.
    EXPECT_EQ(ui.logLines().size(), 2u);
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)");
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::info, "Update Complete",
                      "VELUN has been updated successfully!\n\nOld version: 1.4\n"
                      "New version: latest\n\nYour configuration and data have been preserved."}));
    EXPECT_EQ(ui.buttons(), kAllEnabled);
    EXPECT_EQ(ui.events().back(), "closeBusy");

    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_EQ(readFile(fs::path(installDir()) / "velun.env"), "OPERATOR_SETTING=kept\n");
    // The backup is the installation as it was before the update, so it has the old compose file
    // and not the downloaded one.
    EXPECT_EQ(readFile(backup / "compose.yaml"), "services: {}\n# the old compose\n");
    EXPECT_FALSE(fs::exists(backup / "stale"));
    const auto saved = internal::config::LoadConfig(workDir());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Version, "latest");
    EXPECT_EQ(saved->InstallDir, installDir());
    // The record in memory and the one on disk have to agree, or the next action would work from
    // the old version or directory.
    EXPECT_EQ(manager.cfg(), saved);
    EXPECT_NE(hostsFileContent().find("10.9.9.9"), std::string::npos)
        << "the record's address, not the panel's";
}

TEST_F(WorkflowTest, UpdateWithUnwritableHostsFileOnlyWarnsAndCompletes) {
    REQUIRE_PRIVATE_HOSTS();
    ReadOnlyHosts readOnly;
    // If the file stays writable the hosts step would succeed and there would be no warning to
    // test, so this is a skip and not a failure.
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make the private hosts file read-only";
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    installed("1.4");
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto history = ui.history();
    const auto hosts = std::ranges::find(history, info("Updating hosts file..."));
    ASSERT_NE(hosts, history.end());
    // Guards the indexing below: hosts[1] and hosts[2] are the two lines after the one found, so
    // three must remain from there.
    ASSERT_GE(history.end() - hosts, 3);
    EXPECT_TRUE(hosts[1].starts_with(warning("Failed to update hosts file: "))) << hosts[1];
    // No manual advice here, unlike the install.
    EXPECT_EQ(hosts[2], success("\xE2\x9C\xA8 VELUN updated successfully from 1.4 to latest!"));
    EXPECT_EQ(ui.dialogs().back().title, "Update Complete");
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)");
}

TEST_F(WorkflowTest, UpdateNotReadyInTimeEndsInOneWarningInPlaceOfTheCompletionDialog) {
    REQUIRE_PRIVATE_HOSTS();
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    installed("1.4");
    listAnUnhealthyService(fakes);
    // One second keeps the test short, and the same number must appear in the warning and the
    // dialog as "after 1 s".
    manager.setWaitTimeout(1);
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history, warning("Platform not ready after 1 s: db (unhealthy)")),
              history.end())
        << testing::PrintToString(history);
    EXPECT_EQ(
        std::ranges::find(history, success("\xE2\x9C\xA8 VELUN updated successfully from 1.4 to latest!")),
        history.end());
    // The update's own question is a dialog too. It is filtered out, so that what remains is the
    // outcome alone.
    std::vector<Dialog> shown;
    for (const Dialog& dialog : ui.dialogs())
        if (dialog.kind != Kind::confirm) shown.push_back(dialog);
    ASSERT_EQ(shown.size(), 1u) << "one outcome, not a completion and a warning";
    EXPECT_EQ(shown[0].title, "Platform Not Ready");
    EXPECT_TRUE(
        shown[0].message.starts_with("VELUN has been updated from version 1.4 to latest and its "
                                     "containers started, but these were not ready after 1 s:\n"))
        << shown[0].message;
    // Containers that are slow to become ready do not undo the update: the new version stays
    // recorded.
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)");
}

// velun update --force: nothing new, the same release installed again without
// the update's own question, the operator's environment files kept.
TEST_F(WorkflowTest, TheSameReleaseIsInstalledAgainWhenToldSo) {
    REQUIRE_PRIVATE_HOSTS();
    test_support::FakeGitHub github;
    const auto githubEnvironment = github.pointEnvironmentHere();
    installed("1.4");
    // Brings the installation level with the repository first. Without it the check would find a
    // changed compose.yaml and ask the ordinary update question.
    ASSERT_TRUE(internal::downloader::DownloadLatest(workDir(), false));
    // Written after the download above, so the value looked for at the end is the operator's and
    // not one the download left.
    test_support::writeFile(fs::path(installDir()) / ".env", "KEPT=1\n");
    // Gives the answer beforehand. No answer is queued in the ui, and the loop below checks that
    // no confirm dialog was opened.
    manager.setSameReleaseAnswer(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto history = ui.history();
    ASSERT_GE(history.size(), 4u);
    // Being up to date is still reported, and the download follows directly, with no line about a
    // question between them.
    EXPECT_EQ(history[2], success("VELUN is up to date"));
    EXPECT_EQ(history[3], info("Downloading latest version..."));
    for (const Dialog& dialog : ui.dialogs()) EXPECT_NE(dialog.kind, Kind::confirm) << dialog.title;
    EXPECT_EQ(ui.dialogs().back().title, "Update Complete");
    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "KEPT=1\n");
}

}  // namespace
}  // namespace workflow_tests
