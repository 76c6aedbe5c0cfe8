// The update workflow up to the hosts step: the question, the fatal steps, the
// environment files carried over and the rollback of a failed download.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "internal/docker/environment.hpp"
#include "internal/downloader/downloader.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"
#include "workflows/status_text.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;
using test_support::readFile;

// Follows the update until the start of the new containers. Most tests make one docker command or
// the repository listing fail, then check which files, record and buttons are left at that stage.
class UpdateTest : public GitHubWorkflowTest {
protected:
    // Formed by appending to the path text, which makes the backup a sibling of the installation
    // only while that path has no trailing separator.
    std::string backupDir() const { return installDir() + ".backup"; }
};

TEST_F(UpdateTest, AnsweredNoChangesNothing) {
    installed("1.4");
    ui.answerNext(false);
    manager.handleUpdate();
    ui.waitForTasks();
    // The check for changes runs before the question, so its result is in the log even when the
    // answer is no.
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{info("Updating VELUN..."), info("Checking for updates..."),
                                        info("Changed: compose.yaml"), info("Update cancelled by user")}));
    EXPECT_EQ(ui.dialogs(),
              (std::vector<Dialog>{{Kind::confirm, "Confirm Update",
                                    "This will update VELUN from version 1.4 to the latest version.\n\n"
                                    "Your configuration and data will be preserved.\n\nContinue?"}}));
    // Refusing costs nothing: docker has not been called at any point before the question.
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(ui.events(), (std::vector<std::string>{"buttons 0000000", "buttons 1111111"}))
        << "no busy dialog; the buttons held only while the question was open";
    EXPECT_FALSE(fs::exists(backupDir()));
}

// With nothing new the update says so and stops; installing the same release
// again is a question of its own, "No" first, or the answer given beforehand
// (yes: update_success_test, as it reaches the hosts file).
TEST_F(UpdateTest, NothingNewSaysUpToDateAndStops) {
    struct Case {
        const char* name;
        // Three states matter here: unset asks the user, false declines without asking, and true
        // installs again.
        std::optional<bool> given;  // setSameReleaseAnswer; unset: the question is asked (answered No)
    } cases[] = {{"asked, answered no", std::nullopt}, {"told no (velun update)", false}};
    installed("1.4");
    // Makes the installed files match the repository, so both cases below start with nothing to
    // update.
    ASSERT_TRUE(internal::downloader::DownloadLatest(workDir(), false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one ui and one set of fakes. Without clearing, the second would count
        // the dialogs and lines of the first.
        ui.clearRecord();
        fakes.clearCalls();
        manager.setSameReleaseAnswer(c.given);
        // An answer is queued only when a question is expected; otherwise it would be left over
        // with nothing to use it.
        if (!c.given) ui.answerNext(false);
        manager.handleUpdate();
        ui.waitForTasks();
        const auto history = ui.history();
        ASSERT_GE(history.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(history.begin(), history.begin() + 3),
                  (std::vector<std::string>{info("Updating VELUN..."), info("Checking for updates..."),
                                            success("VELUN is up to date")}));
        const auto dialogs = ui.dialogs();
        if (!c.given) {
            ASSERT_FALSE(dialogs.empty());
            EXPECT_EQ(dialogs[0].kind, Kind::confirmDefaultNo);
            EXPECT_EQ(dialogs[0].title, "VELUN Is Up to Date");
        }
        // The question is the single dialog of the first case. With the answer given there is
        // none, not even to say that nothing is new.
        EXPECT_EQ(dialogs.size(), c.given ? 0u : 1u);
        // Declining adds no line of its own, unlike the ordinary question, which logs "Update
        // cancelled by user".
        EXPECT_EQ(history.size(), 3u) << testing::PrintToString(history);
        EXPECT_TRUE(fakes.calls().empty()) << "nothing stopped, snapshotted or started";
        // Having nothing to install counts as success, not as a cancelled or failed run.
        EXPECT_EQ(ui.results(), std::vector<std::string>{"succeeded"});
        EXPECT_EQ(ui.buttons(), kAllEnabled);
    }
}

// A repository that does not answer is no reason to refuse: the update's own download says more.
TEST_F(UpdateTest, ACheckThatCannotReachTheRepositoryStillAsksTheUsualQuestion) {
    installed("1.4");
    // The listing is what the check reads. With a 503 the check can only warn, and the workflow
    // goes on to its question as if an update were there.
    github.setListingResponse(test_support::FakeResponse::withStatus(503));
    ui.answerNext(false);
    manager.handleUpdate();
    ui.waitForTasks();
    const auto lines = ui.logLines();
    // The two opening lines, the warning, and one more after the answer no. The exact count also
    // guards the index used below.
    ASSERT_EQ(lines.size(), 4u) << ui.log();
    EXPECT_TRUE(lines[2].starts_with(warning("Could not check for updates: "))) << lines[2];
    EXPECT_EQ(ui.dialogs().at(0).title, "Confirm Update");
}

TEST_F(UpdateTest, StopFailureEndsBeforeAnythingMoves) {
    installed();
    // Only the `compose down` call fails. The new files and images have been fetched by then, but
    // the installation has not yet been moved.
    fakes.addRule("docker", "compose*down*", 1);
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();
    EXPECT_TRUE(ui.logLines().back().starts_with(error("Failed to stop containers: ")));
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::error, "Update Failed", "Could not stop containers before update"}));
    // Stopping comes before the backup, so after this failure the old files are still in place and
    // no backup directory exists.
    EXPECT_TRUE(fs::exists(fs::path(installDir()) / ".env"));
    EXPECT_FALSE(fs::exists(backupDir()));
    // The buttons go off for the question and again for the work. At the end they come back before
    // the busy dialog closes.
    EXPECT_EQ(ui.events(), (std::vector<std::string>{"buttons 0000000", "buttons 0000000",
                                                     "busy Updating VELUN|Please wait...", "buttons 1111111",
                                                     "closeBusy"}));
}

// Download and pull both happen while the old containers run, so a failure in either must leave
// the files, the record, the earlier backup and the status line as they were.
TEST_F(UpdateTest, AFailedDownloadOrPullLeavesTheRunningPlatformUntouched) {
    struct Case {
        const char* name;
        bool pullFails;         // else the listing cannot be fetched
        std::string errorLine;  // how the last log line begins
        std::string dialog;     // how the dialog's text begins
    };
    // The order matters. The failing pull rule stays in force for the second case too, but does no
    // harm there, as the download fails before any pull is reached.
    const Case cases[] = {
        {"pull fails", true, error("Failed to pull images: "), "Could not pull the new images: "},
        // Last: the listing stays broken.
        {"listing unavailable", false, error("Download failed: "), "Could not download update: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets up the installation afresh for each case and keeps its record, which must still
        // equal both the loaded and the saved one afterwards.
        const auto record = installed("1.4");
        fs::remove_all(backupDir());
        fs::create_directories(backupDir());
        // An old backup is replaced only once a new one is about to be made. Losing it on a failed
        // download would leave the operator with less than before.
        test_support::writeFile(fs::path(backupDir()) / "stale", "from an earlier update");
        if (c.pullFails)
            fakes.addRule("docker", "compose*pull*", 1);
        else
            github.setListingResponse(test_support::FakeResponse::withStatus(503));
        fakes.clearCalls();
        ui.setStatusLine("Status: Installed (Version 1.4)");
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();

        const auto lines = ui.logLines();
        EXPECT_TRUE(lines.back().starts_with(c.errorLine)) << ui.log();
        // Cuts the known beginning off the last log line. What is left is the cause, and the
        // dialog must repeat it word for word after its own opening.
        const std::string cause = lines.back().substr(c.errorLine.size());
        EXPECT_EQ(ui.dialogs().back(), (Dialog{Kind::error, "Update Failed", c.dialog + cause}));
        for (const auto& call : fakes.callsTo("docker"))
            EXPECT_EQ(std::ranges::count(call.args, "down"), 0) << "nothing was stopped";
        EXPECT_EQ(std::ranges::count(lines, info("Stopping containers...")), 0);

        EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
        EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), "services: {}\n# the old compose\n");
        EXPECT_EQ(readFile(fs::path(backupDir()) / "stale"), "from an earlier update")
            << "the old backup stays";
        // Neither the half-prepared files nor the note of an unfinished update may stay behind, or
        // a later run would take this one for an interrupted update.
        EXPECT_FALSE(fs::exists(installDir() + ".staging"));
        EXPECT_FALSE(fs::exists(workDir() + "/.velun-update.json"));
        EXPECT_EQ(manager.cfg(), record);
        EXPECT_EQ(internal::config::LoadConfig(workDir()), record);
        EXPECT_EQ(ui.statusLine(), "Status: Installed (Version 1.4)");
        EXPECT_EQ(ui.buttons(), kAllEnabled);
    }
}

TEST_F(UpdateTest, StartFailureAfterTheEnvironmentFilesWereCarriedOver) {
    installed("1.4");
    // The spaces around "up" make it a separate word in the pattern. A failed start also ends the
    // update before the hosts step, so no private hosts file is needed.
    fakes.addRule("docker", "compose* up *", 1);
    ui.setStatusLine("Status: Installed (Version 1.4)");
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto lines = withSnapshotNamesHidden(ui.logLines());
    const std::vector<std::string> middle = {success("Downloaded latest version"),
                                             info("Restoring environment files..."),
                                             success("Restored .env file"),
                                             success("Restored velun.env file"),
                                             info("Pulling new images..."),
                                             success("New images pulled"),
                                             info("Stopping containers..."),
                                             success("Containers stopped"),
                                             info("Taking a snapshot of the platform's data..."),
                                             kSnapshotSaved,
                                             info("Creating backup at: " + backupDir()),
                                             success("Backup created"),
                                             info("Starting containers with new version...")};
    // Searches for the block as one unbroken run, so a missing, extra or reordered line among
    // these makes it fail. Lines before and after it are left open.
    EXPECT_NE(std::search(lines.begin(), lines.end(), middle.begin(), middle.end()), lines.end()) << ui.log();
    EXPECT_TRUE(lines.back().starts_with(error("Failed to start containers: ")));
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::error, "Update Failed", "Could not start containers after update"}));

    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_EQ(readFile(fs::path(installDir()) / "velun.env"), "OPERATOR_SETTING=kept\n");
    // A failed start is not rolled back: the new compose file stays installed, and the old one is
    // in the backup.
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"),
              test_support::FakeGitHub::defaultBody("compose.yaml"));
    EXPECT_EQ(readFile(fs::path(backupDir()) / "compose.yaml"), "services: {}\n# the old compose\n");
    const auto saved = internal::config::LoadConfig(workDir());
    ASSERT_TRUE(saved);
    // The record is saved before the containers are started, so it already names the new version
    // although the start failed.
    EXPECT_EQ(saved->Version, "latest");
    EXPECT_EQ(manager.cfg(), saved);
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)")
        << "the line names the record now loaded";
}

TEST_F(UpdateTest, OnlyTheEnvironmentFilesTheBackupHoldsAreRestored) {
    installed();
    // With this file gone from the old installation there is nothing to carry over, and the
    // downloaded default has to stand.
    fs::remove(fs::path(installDir()) / "velun.env");
    fakes.addRule("docker", "compose* up *", 1);
    // A new working directory gets the new files and the record; the backup stays beside the old files.
    const fs::path newWorkDir = root / "moved";
    // Splits the two places: the old installation stays under the first working directory, while
    // the new files and the record go under this one.
    manager.setWorkDir(newWorkDir.string());
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto history = ui.history();
    EXPECT_EQ(std::ranges::count(history, success("Restored .env file")), 1);
    // A missing environment file is no fault, so it is passed over in silence: neither a
    // "Restored" line nor a warning may name it.
    EXPECT_EQ(std::ranges::count_if(
                  history, [](const std::string& l) { return l.find("velun.env") != std::string::npos; }),
              0);
    const fs::path newInstall = newWorkDir / "ZiruRuvez";
    // The two files show both outcomes: .env is the operator's, copied across, and velun.env is
    // the one that was downloaded.
    EXPECT_EQ(readFile(newInstall / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_EQ(readFile(newInstall / "velun.env"), test_support::FakeGitHub::defaultBody("velun.env"));
    EXPECT_TRUE(fs::exists(fs::path(backupDir()) / ".env"));
    const auto saved = internal::config::LoadConfig(newWorkDir.string());
    ASSERT_TRUE(saved);
    // The saved record has to point to the new place, or later starts and stops would work on the
    // old directory.
    EXPECT_EQ(saved->InstallDir, newInstall.string());
}

TEST_F(UpdateTest, AnEnvironmentFileThatCannotBeCopiedIsOnlyAWarning) {
    installed();
    fs::remove(fs::path(installDir()) / ".env");
    fs::create_directory(fs::path(installDir()) / ".env");  // found, but unreadable as a file
    // Ends the update at the start of the containers, after the environment files were handled and
    // before the hosts file is touched.
    fakes.addRule("docker", "compose* up *", 1);
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const auto history = ui.history();
    const auto restoring = std::ranges::find(history, info("Restoring environment files..."));
    ASSERT_NE(restoring, history.end()) << ui.log();
    // The iterator stands on the "Restoring" line, so index 1 is the result for .env and index 2
    // the one for velun.env. The second shows that one failed copy does not end the step.
    EXPECT_TRUE(restoring[1].starts_with(warning("Failed to restore .env: "))) << restoring[1];
    EXPECT_EQ(restoring[2], success("Restored velun.env file"));
    // The failed copy leaves the downloaded default in place, so the new installation still has an
    // .env file.
    EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), test_support::FakeGitHub::defaultBody(".env"));
}

// The backup directory is the recorded path with ".backup" added, so a wrong record leads to a
// wrong move. In both cases the update must stop with the real installation untouched.
TEST_F(UpdateTest, BackupThatCannotBeMadeIsFatal) {
    struct Case {
        std::string recordedDir;
        std::string cause;  // how the error line's cause begins
    };
    installed("1.4");
    // For the first case a path ending in "/" gives "/.backup", a place inside the directory to be
    // moved, and a directory cannot be renamed into itself.
    const Case cases[] = {
        // With a trailing separator the backup would land inside the directory itself.
        {installDir() + "/", "rename "},
        // An edited record must not get some other directory moved or deleted.
        {workDir(), "refusing to delete "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(internal::config::SaveConfig(workDir(), {.InstallDir = c.recordedDir, .Version = "1.4"}));
        // The manager works from the record it has loaded, so the one just written to disk has no
        // effect until it is read again.
        manager.loadConfig();
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();

        EXPECT_TRUE(ui.logLines().back().starts_with(error("Failed to backup installation: " + c.cause)))
            << ui.log();
        EXPECT_EQ(ui.dialogs().back(),
                  (Dialog{Kind::error, "Update Failed", "Could not backup current installation"}));
        EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
        EXPECT_FALSE(fs::exists(backupDir()));
        // This is where the second case would have moved the whole working directory.
        EXPECT_FALSE(fs::exists(workDir() + ".backup"));
    }
}

TEST_F(UpdateTest, TheRecordedContextReachesTheContainerCommandsUnlessEmpty) {
    struct Case {
        const char* recorded;
        const char* seenByDocker;
    };
    // Each run needs to go only as far as its docker calls. Failing the stop ends it there, before
    // any files are moved.
    fakes.addRule("docker", "compose*down*", 1);
    for (const Case c : {Case{"ctx-from-record", "ctx-from-record"}, Case{"", "earlier"}}) {
        SCOPED_TRACE(c.recorded);
        installed("1.4", c.recorded);
        // Stands for a value already set when the update begins. A recorded context must replace
        // it, while an empty one must leave it alone.
        internal::docker::setDockerContextVariable("earlier");
        fakes.clearCalls();
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();

        const auto docker = fakes.callsTo("docker");
        ASSERT_FALSE(docker.empty());
        // Checks the first docker call, so the context has to be set before any container command
        // and not just before the later ones.
        EXPECT_EQ(docker.front().env.at("VELUN_DOCKER_CONTEXT"), c.seenByDocker);
        // The variable of this process changes as well, not just the environment handed to one
        // docker call.
        EXPECT_EQ(internal::docker::dockerContextVariable(), c.seenByDocker);
    }
}

}  // namespace
}  // namespace workflow_tests
