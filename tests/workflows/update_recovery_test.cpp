// An update killed part-way, then run again: whatever stage the first one
// reached, the operator's .env and velun.env survive, the backup holding their
// only copy is never deleted, and "preserved" is said only when it is true.
// The states below are what a kill leaves at each stage (the kill loop in
// tests/faults makes them for real).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "internal/config/update_journal.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using internal::config::UpdateStage;
using test_support::readFile;
using test_support::writeFile;

// Builds on disk what a killed update leaves behind (a moved installation, a half-filled
// directory, a stage note), runs the real handlers over it and checks that the operator's text
// survives. SetUp makes a good 1.4 installation; the tests then spoil it, mostly through
// moveToBackup, note and partialDownload, and the handler must find its way from the note and the
// directories. A table holds the states after which an update still completes; separate tests take
// an unreadable note, a failed restore, start, stop and removal. The two strings below must equal
// what installed() writes.
const std::string kOperatorEnv = "OPERATOR_SECRET=kept\n";
const std::string kOperatorVelunEnv = "OPERATOR_SETTING=kept\n";
const std::string kPreserved = "\n\nYour configuration and data have been preserved.";

class UpdateRecoveryTest : public WorkflowTest {
public:  // the table's rows below set the stage through these
    // The macro skips by returning from SetUp, so without a private /etc no installation is made
    // and the test body does not run.
    void SetUp() override {
        REQUIRE_PRIVATE_HOSTS();
        previous = installed("1.4");
    }
    fs::path install() const { return installDir(); }
    fs::path backup() const { return installDir() + ".backup"; }
    // Lies beside the installation, not in it, so moving the installation to the backup leaves the
    // note in place.
    fs::path journal() const { return root / "VELUN" / ".velun-update.json"; }
    void note(UpdateStage stage) {
        ASSERT_TRUE(internal::config::SaveUpdateJournal(workDir(), {stage, previous}));
    }
    // The installation as the first update had moved it aside.
    void moveToBackup() { fs::rename(install(), backup()); }
    // What a download killed after its first file leaves.
    void partialDownload() {
        // Needed after moveToBackup, which leaves no installation directory. The .env written next
        // is the download's, so a recovery that took this directory for the installation would
        // lose the operator's secret.
        fs::create_directories(install());
        writeFile(install() / ".env", test_support::FakeGitHub::defaultBody(".env"));
    }
    // The answer is queued before the handler asks its question, and the wait lets files, log and
    // dialogs settle before a test reads them.
    void update() {
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();
    }
    // Asks for the operator's environment files beside the downloaded compose.yaml, so neither a
    // mere put-back of the old installation nor a plain download passes. The missing note shows
    // the recovery is closed.
    void expectOperatorFilesInstalledAndPreserved() {
        EXPECT_EQ(readFile(install() / ".env"), kOperatorEnv) << ui.log();
        EXPECT_EQ(readFile(install() / "velun.env"), kOperatorVelunEnv);
        EXPECT_EQ(readFile(install() / "compose.yaml"),
                  test_support::FakeGitHub::defaultBody("compose.yaml"));
        EXPECT_EQ(ui.dialogs().back().title, "Update Complete");
        EXPECT_TRUE(ui.dialogs().back().message.ends_with(kPreserved)) << ui.dialogs().back().message;
        EXPECT_FALSE(fs::exists(journal()));
        const auto saved = internal::config::LoadConfig(workDir());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->Version, "latest");
        EXPECT_EQ(saved->InstallDir, installDir());
    }

    internal::config::Config previous;
    test_support::FakeGitHub github;
    // Must stay below github: members are initialised in order of declaration, and this one is
    // made by calling it.
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
};

// leave runs after SetUp, so it starts from a complete 1.4 installation. warning is matched as a
// prefix; an empty one means no recovery is announced and the log goes straight on to stopping the
// containers.
struct InterruptedCase {
    const char* name;
    std::function<void(UpdateRecoveryTest&)> leave;  // the state the killed update left
    const char* warning;                             // the recovery's first line
};
void PrintTo(const InterruptedCase& row, std::ostream* os) { *os << row.name; }

class InterruptedUpdateTest : public UpdateRecoveryTest,
                              public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedUpdateTest, RunAgainKeepsTheOperatorsFiles) {
    const auto& c = GetParam();
    c.leave(*this);
    update();
    const auto history = ui.history();
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[0], info("Updating VELUN..."));
    EXPECT_EQ(history[1], info("Checking for updates..."));
    // The repository's changes, when the check ran, come before the update's own lines.
    const auto first = std::find_if(history.begin() + 2, history.end(), [](const std::string& line) {
        return !line.starts_with(info("Changed: ")) && !line.starts_with(info("Added: "));
    });
    ASSERT_NE(first, history.end());
    if (*c.warning != '\0')
        EXPECT_TRUE(first->starts_with(warning(c.warning))) << ui.log();
    else
        EXPECT_EQ(*first, info("Downloading latest version...")) << ui.log();
    EXPECT_NE(std::find(history.begin(), history.end(), success("Restored .env file")), history.end());
    expectOperatorFilesInstalledAndPreserved();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, InterruptedUpdateTest,
    ::testing::Values(
        InterruptedCase{"KilledWhileDeletingTheOldBackup",
                        [](auto& test) {
                            // The rename has not happened yet: the installation is whole and the
                            // backup holds only scraps of an older one. Putting it back would lose
                            // everything, so an ordinary update is expected.
                            fs::create_directories(test.backup());
                            writeFile(test.backup() / "half-deleted", "old");
                            test.note(UpdateStage::Backup);
                        },
                        ""},
        InterruptedCase{"KilledJustAfterTheRename",
                        [](auto& test) {
                            // Stage Backup again, but now the installation directory is gone and
                            // the backup is complete. The stage alone cannot tell this row from
                            // the one before; the directories do.
                            test.note(UpdateStage::Backup);
                            test.moveToBackup();
                        },
                        "An earlier update was interrupted; its installation is back at: "},
        InterruptedCase{"KilledDuringTheDownload",
                        [](auto& test) {
                            // The backup holds the only copy of the operator's files, while the
                            // .env in the installation directory is the downloaded default.
                            test.moveToBackup();
                            test.note(UpdateStage::Download);
                            test.partialDownload();
                        },
                        "An earlier update was interrupted; restoring the previous installation from: "},
        InterruptedCase{"KilledBeforeTheDownloadMadeTheDirectory",
                        [](auto& test) {
                            test.moveToBackup();
                            test.note(UpdateStage::Download);
                        },
                        "An earlier update was interrupted; restoring the previous installation from: "},
        InterruptedCase{"KilledWhileRestoringTheEnvironmentFiles",
                        [](auto& test) {
                            test.moveToBackup();
                            test.note(UpdateStage::Download);
                            test.partialDownload();
                            // All three files are there, so the directory looks complete, yet both
                            // environment files are still the downloaded ones. The stage is what
                            // shows that the backup must go back.
                            writeFile(test.install() / "compose.yaml", "services: {}\n# new\n");
                            writeFile(test.install() / "velun.env", "DOWNLOADED=1\n");
                        },
                        "An earlier update was interrupted; restoring the previous installation from: "},
        InterruptedCase{"KilledBeforeTheRecordWasSaved",
                        [](auto& test) {
                            // Copied, not moved: at this stage both directories hold the
                            // operator's environment files. Without options fs::copy takes a
                            // directory's files but no subdirectories, enough for the three files
                            // installed() writes.
                            fs::copy(test.install(), test.backup());
                            writeFile(test.install() / "compose.yaml", "services: {}\n# new\n");
                            test.note(UpdateStage::Finish);
                        },
                        "An earlier update was interrupted after its download; it is finished now"},
        InterruptedCase{"KilledWhileAnEarlierRecoveryRemovedItsNote",
                        [](auto& test) { test.note(UpdateStage::Download); }, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateRecoveryTest, KilledDuringTheDownloadKeepsTheIncompleteFilesAside) {
    moveToBackup();
    note(UpdateStage::Download);
    partialDownload();
    update();
    EXPECT_EQ(readFile(install().string() + ".incomplete/.env"),
              test_support::FakeGitHub::defaultBody(".env"));
    // The second update made this backup afresh from the restored installation, so it has the old
    // compose.yaml again.
    EXPECT_EQ(readFile(backup() / "compose.yaml"), "services: {}\n# the old compose\n");
}

TEST_F(UpdateRecoveryTest, AnUnreadableNoteStopsBeforeAnythingIsTouched) {
    moveToBackup();
    // Cut off before the closing brace, so it does not parse as JSON.
    writeFile(journal(), "{\"stage\": \"halfway\"");
    update();
    EXPECT_TRUE(ui.logLines().back().starts_with(error("Could not recover the interrupted update: ")))
        << ui.log();
    EXPECT_EQ(ui.dialogs().back().title, "Update Failed");
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(readFile(backup() / ".env"), kOperatorEnv);
    EXPECT_TRUE(fs::exists(journal()));
}

// A file that cannot be carried over is reported, the dialog does not claim it
// was kept, and the backup holding it outlives the next update.
TEST_F(UpdateRecoveryTest, AFailedRestoreKeepsTheBackupThroughTheNextUpdate) {
    // An .env that cannot be read back from the backup: a directory in its place.
    fs::remove(install() / ".env");
    fs::create_directories(install() / ".env");
    writeFile(install() / ".env" / "inside", kOperatorEnv);
    update();
    const auto history = ui.history();
    EXPECT_NE(std::find_if(history.begin(), history.end(),
                           [](const std::string& line) {
                               return line.starts_with(warning("Failed to restore .env: "));
                           }),
              history.end())
        << ui.log();
    const Dialog done = ui.dialogs().back();
    EXPECT_EQ(done.title, "Update Complete");
    EXPECT_EQ(done.message.find("preserved"), std::string::npos) << done.message;
    EXPECT_NE(done.message.find(backup().string()), std::string::npos) << done.message;
    // The note stays although the update completed, and the next run sets the backup aside as
    // .kept instead of deleting it.
    EXPECT_TRUE(fs::exists(journal()));

    update();
    EXPECT_EQ(readFile(fs::path(backup().string() + ".kept") / ".env" / "inside"), kOperatorEnv) << ui.log();
    // This time the note goes: the installed .env is now the downloaded file, no longer a
    // directory, and can be carried over.
    EXPECT_FALSE(fs::exists(journal()));
}

// Start and stop after a killed update work on the installation put back,
// not on a directory the update had moved away.
TEST_F(UpdateRecoveryTest, StartAndStopPutTheInstallationBackFirst) {
    for (auto handle : {&workflows::Manager::handleStart, &workflows::Manager::handleStop}) {
        fakes.clearCalls();
        moveToBackup();
        note(UpdateStage::Download);
        partialDownload();
        (manager.*handle)();
        ui.waitForTasks();
        EXPECT_FALSE(fs::exists(journal())) << ui.log();
        EXPECT_EQ(readFile(install() / ".env"), kOperatorEnv) << ui.log();
        EXPECT_FALSE(fs::exists(backup()));
        // The last docker call that acts (the readiness wait only lists containers after it).
        auto docker = fakes.callsTo("docker");
        std::erase_if(docker, [](const auto& call) { return call.args.at(0) == "ps"; });
        ASSERT_FALSE(docker.empty()) << ui.log();
        EXPECT_EQ(docker.back().cwd, installDir());
        const auto history = ui.history();
        const auto said = [&](const std::string& line) {
            return std::count(history.begin(), history.end(), line);
        };
        EXPECT_EQ(std::count_if(history.begin(), history.end(),
                                [](const std::string& line) {
                                    return line.starts_with(
                                        warning("An earlier update was interrupted; restoring"));
                                }),
                  handle == &workflows::Manager::handleStart ? 1 : 2);
        EXPECT_EQ(said(success("Containers started successfully")), 1) << ui.log();
        fs::remove_all(install().string() + ".incomplete");
    }
}

// "Remove everything" means the backup of an unfinished update too: it holds
// the platform's environment files with their secrets.
TEST_F(UpdateRecoveryTest, RemovalRemovesTheBackupOfAnUnfinishedUpdate) {
    moveToBackup();
    note(UpdateStage::Download);
    partialDownload();
    ui.answerNext(true);
    manager.handleRemove();
    ui.waitForTasks();
    // The operator's secrets were only in the backup, so no copy may stay behind, neither under
    // its own name nor as .kept.
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(backup().string() + ".kept"));
    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history, success("Update backup removed: " + backup().string())),
              history.end())
        << ui.log();
}

}  // namespace
}  // namespace workflow_tests
