// The removal workflow: best-effort steps with their warnings, the guarded
// directory deletion, and the state it always ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "internal/backup/backup.hpp"
#include "internal/hosts/hosts.hpp"
#include "private_hosts.hpp"
#include "support/fake_docker.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;

// Runs removals through the Manager with answers scripted on the recording front end, then checks
// the log, the dialogs, the button states, the hosts file and the disk. A test prepares the
// working directory, queues its answers before it starts the removal, and compares only after
// waitForTasks() has returned. The base fixture holds the shared run and the shared check of the
// ending; one derived fixture repeats a removal with failing docker commands, another gives a fake
// docker volumes of mixed ownership. The steps are best effort, so many tests expect a warning in
// the middle of the log and still the same ending.
class RemovalTest : public WorkflowTest {
protected:
    // The tests below write hosts entries and run a workflow that deletes them, so the requirement
    // comes before any other setup.
    void SetUp() override { REQUIRE_PRIVATE_HOSTS(); }

    // Queues one Yes, for "Confirm Removal" alone. The backup question that follows takes the
    // front end's default No, so this is a removal without a backup; a test that wants another
    // path queues its own answers instead.
    void removeConfirmed() {
        ui.answerNext(true);
        manager.handleRemove();
        ui.waitForTasks();
    }
    // What a removal always ends with, whatever its steps did: the success
    // line last in the log, "Removal Complete" the last dialog and no error
    // dialog at all, the status tab saying nothing is installed.
    void expectTruthfulEnding() const {
        // A copy of the log taken once, so the checks below all look at the same lines. The
        // emptiness check must stop the test, because back() on an empty vector is undefined.
        const auto lines = ui.logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), success("\xE2\x9C\xA8 VELUN has been removed successfully!")) << ui.log();
        // error("") gives just the marker that starts an error line, so this counts error lines
        // whatever their text. Warnings are allowed: a failed step may warn, but must not be
        // logged as an error.
        EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with(error("")); }),
                  0)
            << ui.log();
        // Only the last dialog and the kinds are fixed here, not the number of dialogs, since the
        // questions asked before differ from test to test.
        const auto dialogs = ui.dialogs();
        ASSERT_FALSE(dialogs.empty());
        EXPECT_EQ(dialogs.back(),
                  (Dialog{Kind::info, "Removal Complete", "VELUN has been removed successfully."}));
        EXPECT_EQ(std::ranges::count(dialogs, Kind::error, &Dialog::kind), 0);
        // The status text is replaced through setStatusNotInstalled(), which the front end records
        // as this marker; any ordinary text set earlier would fail the comparison.
        EXPECT_EQ(ui.statusText(), kStatusNotInstalled);
        EXPECT_EQ(ui.statusLine(), "Status: Not Installed");
        // Checks the Manager's own state besides what it showed: the window could say "Not
        // Installed" while the Manager still believed otherwise, and the buttons must agree with
        // both.
        EXPECT_FALSE(manager.isInstalled());
        EXPECT_EQ(ui.buttons(), kOnlyInstall);
    }
};

// The first question is a gate: with No the workflow logs two lines and ends, and the backup
// question is never put. That is why the last dialog is still "Confirm Removal".
TEST_F(RemovalTest, AnsweredNoKeepsEverything) {
    installed();
    ui.answerNext(false);
    manager.handleRemove();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{info("Removing VELUN installation..."),
                                                       info("Removal cancelled by user")}));
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::confirmDefaultNo, "Confirm Removal",
                      "Are you sure you want to remove the VELUN installation? This will stop "
                      "all containers and delete all data."}));
    // The directory on disk and the Manager's state are separate, so both must have survived the
    // No.
    EXPECT_TRUE(fs::exists(installDir()));
    EXPECT_TRUE(manager.isInstalled());
}

// The exact wording is compared, because it promises what the tests check: snapshots go when no
// backup is made, the removal waits for a complete backup, and Cancel leaves everything.
const Dialog kBackupQuestion{
    Kind::choice, "Back Up First?",
    "Removing VELUN deletes all of its data, the snapshots of earlier updates included. Back up the "
    "platform's data to a file first?\n\n"
    "Yes: choose the file; the removal starts once the backup is complete.\n"
    "No: remove without a backup.\n"
    "Cancel: remove nothing."};

// The full case without failures. The record goes after everything else, so a removal that dies
// halfway still leaves a record from which a later run can find the installation and finish.
TEST_F(RemovalTest, RemovesEverythingTheRecordLast) {
    installed();
    // The leftovers of earlier updates are made by hand, a backup directory beside the
    // installation and a snapshot inside the working directory. Each adds a log line of its own,
    // so this log is two lines longer than that of a plain installation.
    fs::create_directories(installDir() + ".backup");
    test_support::writeFile(installDir() + ".backup/.env", "OPERATOR_SECRET=old\n");
    const fs::path snapshots = fs::path(workDir()) / ".velun-snapshots";
    fs::create_directories(snapshots);
    test_support::writeFile(snapshots / "velun-snapshot-1.tar.zst", "the data of an earlier release");
    // Puts an entry into the hosts file first; without it the later search for record.test would
    // succeed even if the removal never touched the file.
    ASSERT_TRUE(internal::hosts::UpdateHosts("record.test", "10.9.9.9", false));
    // Gives the status text an earlier value, so that the ending has to replace it and cannot pass
    // on an untouched field.
    ui.setStatusText("Containers are stopped");
    removeConfirmed();

    // Compares the whole log, so the order of the steps is fixed as well as their text: containers
    // before volumes, since docker does not remove a volume that a container still uses, and the
    // record after the directory and the leftovers.
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{
                                 info("Removing VELUN installation..."),
                                 info("Stopping and removing containers..."),
                                 success("Containers removed"),
                                 info("Removing Docker volumes..."),
                                 success("Docker volumes removed"),
                                 info("Removing hosts file entries..."),
                                 success("Hosts file entries removed"),
                                 info("Removing installation directory..."),
                                 success("Installation directory removed"),
                                 success("Update backup removed: " + installDir() + ".backup"),
                                 success("Data snapshots removed: " + snapshots.string()),
                                 success("Installation record removed"),
                                 success("\xE2\x9C\xA8 VELUN has been removed successfully!"),
                             }));
    expectTruthfulEnding();
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 3u) << "the two questions and the completion, nothing after";
    EXPECT_EQ(dialogs[0].kind, Kind::confirmDefaultNo);
    EXPECT_EQ(dialogs[1], kBackupQuestion);
    // The backup question was answered No by default, so no file may have been asked for.
    EXPECT_TRUE(ui.filesAsked().empty());
    EXPECT_FALSE(fs::exists(installDir()));
    EXPECT_FALSE(fs::exists(installDir() + ".backup")) << "the backup kept the platform's secrets";
    EXPECT_FALSE(fs::exists(snapshots)) << "the question said all data is deleted";
    // Nothing left that claims an installation: a window started now finds none.
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / ".velun-config.json"));
    // A second Manager with the same settings stands for the program started again. It knows only
    // what it reads from disk, so this shows that the state is gone there too and not just in the
    // first Manager's memory.
    RecordingUi restartedUi;
    workflows::Manager restarted(restartedUi, manager.settings());
    restarted.loadConfig();
    EXPECT_FALSE(restarted.isInstalled());
    EXPECT_EQ(hostsFileContent().find("record.test"), std::string::npos);
    // The digits run from install to refresh: 0000000 has every button off during the work,
    // 1000000 has only install on. The buttons get their final state before the busy window
    // closes, so the operator never faces the window with stale buttons.
    EXPECT_EQ(ui.events(), (std::vector<std::string>{"buttons 0000000", "busy Removing VELUN|Please wait...",
                                                     "buttons 1000000", "closeBusy"}));
}

// Cancel, or a file chooser closed without a file: nothing is removed.
TEST_F(RemovalTest, BackupQuestionCancelledRemovesNothing) {
    // Both ways of backing out run on one Manager. The first pass answers Cancel; the second
    // answers Yes and then closes the chooser, which gives nullopt. Results and log pile up over
    // the passes, so back() is used to see the current one.
    for (const bool closedChooser : {false, true}) {
        installed();
        ui.answerNext(true);
        ui.chooseNext(closedChooser ? workflows::Ui::Choice::yes : workflows::Ui::Choice::cancel);
        if (closedChooser) ui.chooseFileNext(std::nullopt);
        manager.handleRemove();
        ui.waitForTasks();
        EXPECT_EQ(ui.logLines().back(), info("Removal cancelled by user")) << closedChooser;
        EXPECT_EQ(ui.results().back(), "declined");
        EXPECT_TRUE(fs::exists(fs::path(workDir()) / ".velun-config.json"));
        EXPECT_TRUE(fs::exists(installDir()));
        EXPECT_TRUE(manager.isInstalled());
        // No outside command may have run in either pass: the decision falls before the containers
        // are stopped.
        EXPECT_TRUE(fakes.calls().empty());
    }
    // One file question over two passes: Cancel never reaches the chooser, Yes does. rfind with
    // position 0 tests for a prefix, so the suggested name must lie in the working directory while
    // the file name itself stays open.
    ASSERT_EQ(ui.filesAsked().size(), 1u);
    EXPECT_EQ(ui.filesAsked()[0].rfind("Back Up VELUN Before Removal: " + workDir() + "/", 0), 0u)
        << ui.filesAsked()[0];
}

struct DockerFailureCase {
    const char* name;
    // Pattern of the docker commands that are made to fail in this row.
    const char* failingGlob;
    std::string containerRemovalLine;  // a prefix
};
// GoogleTest finds this by argument type and prints the row's name in failure messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const DockerFailureCase& row, std::ostream* os) { *os << row.name; }

class RemovalDockerFailureTest : public RemovalTest,
                                 public ::testing::WithParamInterface<DockerFailureCase> {};

TEST_P(RemovalDockerFailureTest, WarnsAndStillDoesTheRest) {
    const auto& c = GetParam();
    installed();
    fakes.addRule("docker", c.failingGlob, 1);
    // The volume commands fail in both rows as well. The steps after them must still run, which
    // the fixed indexes below check.
    fakes.addRule("docker", "volume*", 1);
    removeConfirmed();

    const auto lines = ui.logLines();
    ASSERT_EQ(lines.size(), 12u) << ui.log();
    EXPECT_TRUE(lines[2].starts_with(warning("Failed to stop containers: "))) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(c.containerRemovalLine)) << lines[3];
    EXPECT_EQ(lines[5], success("Docker volumes removed"));
    EXPECT_EQ(lines[7], success("Hosts file entries removed"));
    EXPECT_EQ(lines[9], success("Installation directory removed"));
    EXPECT_FALSE(fs::exists(installDir()));
    expectTruthfulEnding();
}

// "compose*" matches every compose command, so both the stop and the removal of the containers
// warn. "compose * down" needs a further argument between the two words, so a bare "compose down"
// gets past it.
INSTANTIATE_TEST_SUITE_P(
    Docker, RemovalDockerFailureTest,
    ::testing::Values(
        DockerFailureCase{"EngineDown", "compose*", warning("Failed to remove containers: ")},
        // Only the stop's "down" (which names the files) fails; the removal's own commands succeed.
        DockerFailureCase{"OnlyStopFails", "compose * down", success("Containers removed")}),
    [](const auto& row) { return std::string(row.param.name); });

// The goal of the step is that the directory is absent, so finding it absent counts as success and
// not as a failed deletion.
TEST_F(RemovalTest, AnInstallationDirectoryDeletedByHandCountsAsRemoved) {
    installed();
    fs::remove_all(installDir());
    removeConfirmed();

    const auto lines = ui.logLines();
    EXPECT_NE(std::ranges::find(lines, success("Installation directory removed")), lines.end()) << ui.log();
    // Looks for the warning separately, since a log could hold the success line and a warning as
    // well.
    EXPECT_EQ(
        std::ranges::find_if(lines,
                             [](const std::string& l) {
                                 return l.starts_with(warning("Failed to remove installation directory"));
                             }),
        lines.end());
    EXPECT_EQ(lines.back(), success("\xE2\x9C\xA8 VELUN has been removed successfully!"));
    EXPECT_FALSE(manager.isInstalled());
    // As a second run of a removal killed after the directory went: it finishes the rest.
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / ".velun-config.json"));
}

// Every leftover an update can leave goes, each said in the log; a link
// among them goes as a link, and names that only look alike stay.
TEST_F(RemovalTest, RemovesEveryUpdateLeftoverAndNothingThatOnlyLooksLikeOne) {
    installed();
    // Stands outside the installation and is reached only through the link made below; its file
    // tells whether the deletion followed that link.
    const fs::path victim = root / "victim";
    fs::create_directories(victim);
    test_support::writeFile(victim / "keep", "not ours");
    // The names cover each accepted form: the plain suffix, ".kept" after ".backup", and a number
    // after a dash.
    const std::string removed[] = {installDir() + ".backup", installDir() + ".backup.kept",
                                   installDir() + ".backup.kept-2", installDir() + ".incomplete",
                                   installDir() + ".incomplete-3"};
    for (const auto& path : removed) {
        fs::create_directories(path);
        test_support::writeFile(fs::path(path) / ".env", "OPERATOR_SECRET=old\n");
    }
    // Swaps the last leftover from a directory to a link to the victim, under a name the removal
    // accepts.
    fs::remove_all(installDir() + ".incomplete-3");
    fs::create_directory_symlink(victim, installDir() + ".incomplete-3");
    // Near misses: a letter straight after "backup", a letter where the number belongs, and a dash
    // with no number at all. A bare prefix match would delete all three.
    const std::string kept[] = {installDir() + ".backupX", installDir() + ".incomplete-x",
                                installDir() + ".backup.kept-"};
    for (const auto& path : kept) fs::create_directories(path);
    removeConfirmed();

    const auto lines = ui.logLines();
    for (const auto& path : removed) {
        // symlink_status looks at the link itself. Plain exists() would follow it, and a link left
        // behind with its target deleted would look as if it had gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_NE(std::ranges::find(lines, success("Update backup removed: " + path)), lines.end()) << path;
    }
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(test_support::readFile(victim / "keep"), "not ours");
}

TEST_F(RemovalTest, RefusesToDeleteARecordedPathThatIsNoInstallation) {
    fs::create_directories(workDir());
    test_support::writeFile(fs::path(workDir()) / "precious", "keep");
    // The record names the working directory itself as the installation, as a wrongly edited
    // record might. Deleting it blindly would take the operator's other files along.
    const internal::config::Config record{.InstallDir = workDir(), .Version = "latest"};
    ASSERT_TRUE(internal::config::SaveConfig(workDir(), record));
    manager.loadConfig();
    removeConfirmed();

    const auto lines = ui.logLines();
    // Matches up to "refusing to delete" and leaves the rest of the reason open.
    const auto refused = std::ranges::find_if(lines, [](const std::string& l) {
        return l.starts_with(warning("Failed to remove installation directory: refusing to delete"));
    });
    EXPECT_NE(refused, lines.end()) << ui.log();
    EXPECT_EQ(test_support::readFile(fs::path(workDir()) / "precious"), "keep");
    // The refusal covers the directory only. The removal still runs to its end, and the Manager no
    // longer counts the platform as installed.
    EXPECT_FALSE(manager.isInstalled());
    EXPECT_EQ(ui.statusLine(), "Status: Not Installed");
}

// The platform's volumes by one rule: an external volume its Compose file
// mounts is the platform's (and so in the backup and then deleted); one
// labelled for another application is never deleted, mounted or not.
class RemovalVolumesTest : public RemovalTest {
protected:
    void SetUp() override {
        RemovalTest::SetUp();
        installed();
        // All three volumes share one data directory, since only their names and labels matter to
        // these tests.
        fs::create_directories(data_.path() / "data");
        test_support::writeFile(data_.path() / "data" / "rows", "the only copy\n");
        for (const char* name : {"velun_postgres_data", "shared_certs", "otherapp_db"})
            docker_.addVolume(name, data_.path() / "data");
        // An empty label set names no project, so only the mount in the Compose file makes this
        // volume the platform's. shared_certs is mounted too but labelled for otherapp, and
        // otherapp_db is labelled for it and not mounted.
        docker_.setLabels("velun_postgres_data", "{}");
        docker_.setLabels("shared_certs", R"({"com.docker.compose.project":"otherapp"})");
        docker_.setLabels("otherapp_db", R"({"com.docker.compose.project":"otherapp"})");
        // The keys pg and certs are only local names; the real volumes are found through "name".
        // Code that compared the keys with the engine's volumes would match nothing.
        docker_.setComposeConfig(R"({"name":"velun","services":{"db":{"volumes":["pg:/d","certs:/c"]}},
            "volumes":{"pg":{"external":true,"name":"velun_postgres_data"},
                       "certs":{"external":true,"name":"shared_certs"}}})");
    }
    std::vector<std::string> removedVolumes() const {
        std::vector<std::string> removed;
        // "volume rm " is ten characters, so substr(10) leaves the volume's name. Sorting makes
        // the comparison independent of the order of deletion, while a volume removed twice would
        // still show up twice.
        for (const auto& call : docker_.calls())
            if (call.starts_with("volume rm ")) removed.push_back(call.substr(10));
        std::ranges::sort(removed);
        return removed;
    }
    // The directories are declared before the fake docker, so they are destroyed after it and the
    // data outlives the engine that refers to it.
    test_support::TempDir data_, out_;
    test_support::FakeDocker docker_;
};

TEST_F(RemovalVolumesTest, WithABackupDeletesOnlyThePlatformsVolumesTheBackupHolds) {
    const std::string archive = (out_.path() / "kept.tar.zst").string();
    // One answer is enough: the archive is named in the call, so the backup question is not asked.
    ui.answerNext(true);
    manager.handleRemoveWithBackup(archive);
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    auto plan = internal::backup::readArchive(archive);
    ASSERT_TRUE(plan) << plan.error().message();
    std::vector<std::string> held;
    for (const auto& volume : plan->manifest.volumes) held.push_back(volume.name);
    // The backup goes by mounts, so it holds shared_certs although its label gives it to otherapp;
    // otherapp_db is not mounted and stays out.
    EXPECT_EQ(held, (std::vector<std::string>{"shared_certs", "velun_postgres_data"}));
    EXPECT_TRUE(std::ranges::count(
        ui.history(), warning("Volume shared_certs is in the backup, but its label gives it to the "
                              "project otherapp: a removal leaves it, and a restore or rollback "
                              "does not replace it")))
        << ui.log();
    // Deletion needs more than being in the backup: the label of shared_certs keeps it on the
    // engine, which leaves one volume to remove.
    EXPECT_EQ(removedVolumes(), std::vector<std::string>{"velun_postgres_data"});
}

TEST_F(RemovalVolumesTest, WithoutABackupDeletesThePlatformsVolumesAndNoOtherApplications) {
    removeConfirmed();
    EXPECT_EQ(removedVolumes(),
              (std::vector<std::string>{"velun_clamav_db", "velun_minio_data", "velun_postgres_data"}));
    expectTruthfulEnding();
}

}  // namespace
}  // namespace workflow_tests
