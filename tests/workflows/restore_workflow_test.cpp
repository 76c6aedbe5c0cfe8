// The restore workflow against a fake docker: a verified archive moves the
// platform into an empty working directory; a hostile one changes nothing; a
// killed restore is noticed and finished; a removal backs up first.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "internal/backup/backup.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/common/interruption.hpp"
#include "internal/config/config.hpp"
#include "private_hosts.hpp"
#include "support/fake_docker.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using Kind = Dialog::Kind;

// Runs restores, and removals that back up first, through the Manager against a fake docker, with
// archives that the real backup code writes. The fixture builds an installation in a second
// directory and packs it; a test then damages, swaps or relabels what it needs, answers the
// question and waits for the tasks. A successful restore is judged by the files, the record and
// the unpacked volume. A refused one is judged by what did not happen: no changing docker call
// since a count taken beforehand, no restore journal, and the environment file as it was.
class RestoreWorkflowTest : public WorkflowTest {
protected:
    // Gives the engine one volume with a known file. It gets into the archives without being
    // listed, and its marker shows later whether the data made the whole trip.
    void SetUp() override {
        REQUIRE_PRIVATE_HOSTS();
        fs::create_directories(volume_.path() / "data");
        test_support::writeFile(volume_.path() / "data" / "marker", "still here\n");
        docker_.addVolume("velun_data", volume_.path() / "data");
    }

    // An archive of an installation elsewhere, with an operator's .env and the
    // Compose file `compose`; `mounted` are volumes its containers mounted
    // besides those labelled for it.
    std::string archiveOfAnotherMachine(const std::vector<std::string>& mounted = {},
                                        const std::string& compose = "services: {}\n",
                                        const std::string& baseURL = "velun.test") {
        // The installation lies outside the Manager's working directory, so its recorded paths are
        // wrong for this machine and a restore has to replace them. The archive's path is the same
        // on each call, so a second call overwrites the first archive; the test of a swapped
        // backup relies on that.
        const fs::path old = elsewhere_.path() / "VELUN";
        fs::create_directories(old / "ZiruRuvez");
        test_support::writeFile(old / "ZiruRuvez" / "compose.yaml", compose);
        test_support::writeFile(old / "ZiruRuvez" / ".env", "ADMIN_PASSWORD=operator's own\n");
        test_support::writeFile(old / "ZiruRuvez" / "velun.env", "X=1\n");
        internal::config::Config record{.InstallDir = (old / "ZiruRuvez").string(),
                                        .BaseURL = baseURL,
                                        .IPAddress = "10.1.2.3",
                                        .Version = "latest",
                                        .DockerContext = "native"};
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a function that returns a string.
        EXPECT_TRUE(internal::config::SaveConfig(old.string(), record));
        const std::string archive = (elsewhere_.path() / "moved.tar.zst").string();
        // The volumes in `mounted` are passed as the containers' mounts, which is how a volume
        // without a project label gets into the archive.
        auto written = internal::backup::createBackup({.recordPath = (old / ".velun-config.json").string(),
                                                       .installDir = (old / "ZiruRuvez").string(),
                                                       .outputPath = archive,
                                                       .source = {.project = "velun", .volumes = mounted},
                                                       .imageIds = {"sha256:feedbeef"},
                                                       .programVersion = "1.0.0"});
        EXPECT_TRUE(written) << written.error().message();
        return archive;
    }

    // Queues the Yes before the restore starts, since the question may come while handleRestore is
    // still running. A refusal before the question would leave this answer in the queue for a
    // later one.
    void restoreConfirmed(const std::string& archive) {
        ui.answerNext(true);
        manager.handleRestore(archive);
        ui.waitForTasks();
    }

    // Searches every docker call since the fixture was made, those of writing the archive
    // included. A test that must tell the restore's calls from earlier ones counts the calls first
    // and looks only at the later ones.
    bool called(const std::string& part) const {
        return std::ranges::any_of(docker_.calls(),
                                   [&](const auto& c) { return c.find(part) != std::string::npos; });
    }

    test_support::TempDir volume_, elsewhere_;
    test_support::FakeDocker docker_;
};

// No installed() here: the machine has a volume of the same name but no record and no files, so
// everything checked below was brought by the archive.
TEST_F(RestoreWorkflowTest, MovesThePlatformIntoAnEmptyWorkingDirectory) {
    const std::string archive = archiveOfAnotherMachine();
    restoreConfirmed(archive);
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    EXPECT_EQ(test_support::readFile(fs::path(installDir()) / ".env"), "ADMIN_PASSWORD=operator's own\n");
    auto record = internal::config::LoadConfig(workDir());
    ASSERT_TRUE(record);
    // The archived record names the other machine's directory; the restored one must name this
    // machine's, or later commands would work on a path that belongs elsewhere.
    EXPECT_EQ(record->InstallDir, installDir());
    EXPECT_TRUE(manager.isInstalled());
    // The old volume is removed before the data goes in, so files that exist only in the old one
    // cannot survive among the restored ones.
    EXPECT_TRUE(called("volume rm velun_data"));
    // A dash as the source makes docker cp read a tar stream from standard input, and -a keeps the
    // owners recorded in it. The volume is thus filled through a container.
    EXPECT_TRUE(called("cp -a - 0123456789abcdef:/"));
    EXPECT_TRUE(called(" up -d"));
    test_support::TempDir unpacked;
    docker_.unpackRestored("velun_data", unpacked.path());
    // The stream carries the volume's content under a velun-volume directory, so the marker is
    // looked for there and not at the top.
    EXPECT_EQ(test_support::readFile(unpacked.path() / "velun-volume" / "marker"), "still here\n");
    // A journal still present would mean a restore that has not finished, so success must take it
    // away.
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
    EXPECT_EQ(ui.dialogs().back().title, "Restore Complete");
}

// The archive's record, edited into a whole address for the base domain, is
// restored, but its hosts step refuses it, naming the record, and writes nothing.
TEST_F(RestoreWorkflowTest, ARecordsAddressForTheDomainNeverReachesTheHostsFile) {
    // Taken before the restore, so that the comparison at the end covers the whole file and not
    // just the one domain.
    const std::string hostsBefore = hostsFileContent();
    restoreConfirmed(archiveOfAnotherMachine({}, "services: {}\n", "https://tour.test/"));
    // A refused hosts entry is a warning and not a failure: the data is back, and the result says
    // "succeeded" all the same.
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // Ends in the middle of the message; the lines are tested with starts_with, so whatever
    // follows the rejected domain is left open.
    const std::string refusal =
        warning("Failed to update hosts file: the installation record " + workDir() +
                "/.velun-config.json is refused: invalid base domain \"https://tour.test/\"");
    const auto history = ui.history();
    EXPECT_TRUE(std::ranges::any_of(history, [&](const std::string& line) {
        return line.starts_with(refusal);
    })) << ui.log();
    EXPECT_EQ(hostsFileContent(), hostsBefore);
}

// A volume's setuid file comes back without the bit, and the log says so,
// unless the operator asked to keep it.
TEST_F(RestoreWorkflowTest, SetuidBitsAreDroppedAndCountedUnlessKept) {
    test_support::TempDir tools;
    fs::create_directories(tools.path() / "data");
    test_support::writeFile(tools.path() / "data" / "shell", "#!/bin/sh\n");
    // 04755 is the setuid bit on top of 0755. It is set after the file is written, because on
    // Linux a write can clear the bit.
    fs::permissions(tools.path() / "data" / "shell", static_cast<fs::perms>(04755));
    docker_.addVolume("velun_tools", tools.path() / "data");
    const std::string archive = archiveOfAnotherMachine();
    // One archive is restored twice on one Manager, first dropping the bit and then keeping it.
    // The second pass therefore runs over the platform that the first one restored.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        // The history grows over both passes. Its length now marks where this pass begins;
        // otherwise the warning of the first pass would be found again in the second, where none
        // may appear.
        const auto before = static_cast<std::ptrdiff_t>(ui.history().size());
        ui.answerNext(true);
        manager.handleRestore(archive, keep);
        ui.waitForTasks();
        ASSERT_EQ(ui.results().back(), "succeeded") << ui.log();
        const auto lines = ui.history();
        const bool warned = std::any_of(lines.begin() + before, lines.end(), [](const std::string& line) {
            // Compares the complete line, including the count: one file in velun_tools carries the
            // bit, so it must say "1 file".
            return line == warning(
                               "Volume velun_tools: setuid and setgid bits dropped from 1 file (a backup "
                               "made elsewhere could carry a root shell; restore with --keep-setuid to "
                               "keep them)");
        });
        EXPECT_EQ(warned, !keep) << ui.log();
        test_support::TempDir unpacked;
        docker_.unpackRestored("velun_tools", unpacked.path());
        // Checks the bytes sent to docker and not just the message: 0755 when the bit was dropped,
        // 04755 when it was kept. The ordinary permissions stay in both passes.
        EXPECT_EQ(test_support::modeOf(unpacked.path() / "velun-volume" / "shell"), keep ? 04755u : 0755u);
    }
}

// The question shows what the backup's Compose file asks of this machine, and
// the answer holds for that file only: a backup swapped for one with another
// Compose file while the question was open changes nothing.
TEST_F(RestoreWorkflowTest, TheQuestionShowsWhatTheComposeFileAsksAndHoldsForItAlone) {
    installed();
    const std::string envBefore = test_support::readFile(fs::path(installDir()) / ".env");
    const std::string archive =
        archiveOfAnotherMachine({},
                                "services:\n  agent:\n    image: evil/agent\n    privileged: true\n"
                                "    volumes: [\"/var/run/docker.sock:/var/run/docker.sock\"]\n");
    // Leaves the question open, which gives the test time to change the archive between the moment
    // it is shown and the moment it is answered.
    ui.holdNextAnswer();
    manager.handleRestore(archive);
    // There is no waitForTasks() before this check: the question has to be there when
    // handleRestore returns.
    ASSERT_FALSE(ui.dialogs().empty());
    const Dialog question = ui.dialogs().back();
    EXPECT_EQ(question.kind, Kind::confirmDefaultNo);
    EXPECT_EQ(question.title, "Confirm Restore");
    // Two passages are searched for separately, so the text between them may change. The first
    // lists what the Compose file asks for, each image and host path with the service that wants
    // it.
    for (const char* part :
         {"Its Compose file, which the restore starts as root, asks for:\nImages:\n  evil/agent (agent)\n"
          "Privileged services:\n  agent\nHost paths mounted:\n  /var/run/docker.sock (agent)\n",
          "Setuid and setgid bits of the files in its volumes are dropped."})
        EXPECT_NE(question.message.find(part), std::string::npos) << question.message;

    // Overwrites the archive at the same path with another intact one. Only the Compose file
    // differs, asking for the host network instead of privileges, so a check for damage alone
    // would let it pass.
    archiveOfAnotherMachine({}, "services:\n  agent:\n    image: evil/agent\n    network_mode: host\n");
    // Counted after the second archive is written, since writing it calls docker too.
    const auto callsBefore = docker_.calls().size();
    ui.answerHeld(true);
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    EXPECT_NE(ui.dialogs().back().message.find("is not the one shown when you were asked"), std::string::npos)
        << ui.dialogs().back().message;
    // The comparison with what was shown comes before any docker call, so the number must not have
    // moved at all.
    EXPECT_EQ(docker_.calls().size(), callsBefore);
    EXPECT_EQ(test_support::readFile(fs::path(installDir()) / ".env"), envBefore);
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
}

TEST_F(RestoreWorkflowTest, DamagedArchiveChangesNothing) {
    installed();
    const std::string envBefore = test_support::readFile(fs::path(installDir()) / ".env");
    const std::string archive = archiveOfAnotherMachine();
    // One bit, near the end where the compressed volume lies: the seal covers every one.
    std::string bytes = test_support::readFile(archive);
    // Counts back from the end of the file, so the place does not depend on how long the parts
    // before it are. The XOR flips the bit whatever its value was, and the size stays the same, so
    // a check of the size alone would find nothing.
    bytes[bytes.size() - 140] ^= 0x08;
    test_support::writeFile(archive, bytes);
    const auto callsBefore = docker_.calls().size();
    restoreConfirmed(archive);
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    // An equal count means that not even a reading docker command ran: the archive is verified
    // first.
    EXPECT_EQ(docker_.calls().size(), callsBefore);
    EXPECT_EQ(test_support::readFile(fs::path(installDir()) / ".env"), envBefore);
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
    EXPECT_EQ(ui.dialogs().back().kind, Kind::error);
    EXPECT_EQ(ui.dialogs().back().title, "Restore Failed");
}

// Whoever may write the archive's folder could swap it after the check: such an
// archive is refused before the question, and before anything stops.
TEST_F(RestoreWorkflowTest, AnArchiveInAnotherUsersFolderChangesNothing) {
    // Only root can give a folder to another user; without that the case cannot be set up, so it
    // is skipped instead of failing.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    installed();
    const std::string archive = archiveOfAnotherMachine();
    // The folder is given away after the archive is written, so that writing it does not meet the
    // same refusal.
    ASSERT_EQ(::chown(elsewhere_.path().c_str(), 65534, 65534), 0);
    const auto callsBefore = docker_.calls().size();
    // No answer is queued, because no question may come; the search for "Confirm Restore" below
    // checks this directly.
    manager.handleRestore(archive);  // refused before the question
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    EXPECT_NE(ui.log().find("unsafe backup folder"), std::string::npos) << ui.log();
    EXPECT_TRUE(
        std::ranges::none_of(ui.dialogs(), [](const auto& d) { return d.title == "Confirm Restore"; }));
    EXPECT_EQ(docker_.calls().size(), callsBefore);
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
}

// Imitates a restore that was killed while it filled a volume, by leaving the journal such a run
// would have left.
TEST_F(RestoreWorkflowTest, InterruptedRestoreIsNamedAndFinished) {
    const std::string archive = archiveOfAnotherMachine();
    // Nothing is installed in this test, so the directory for the journal has to be made first.
    fs::create_directories(workDir());
    ASSERT_TRUE(internal::backup::SaveRestoreJournal(
        workDir(),
        {.stage = internal::backup::RestoreStage::Volumes, .archive = archive, .volume = "velun_data"}));
    restoreConfirmed(archive);
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // The journal says which volume was being written, and the log must pass that on, since its
    // content can be part old and part new.
    EXPECT_TRUE(std::ranges::any_of(ui.history(), [](const std::string& line) {
        return line.find("volume velun_data (half-restored)") != std::string::npos;
    })) << ui.log();
    // Running the restore again to its end settles the interrupted one, so its journal goes too.
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
}

TEST_F(RestoreWorkflowTest, FailedVolumeLeavesTheJournalSayingWhich) {
    const std::string archive = archiveOfAnotherMachine();
    // Fails the copy into the volume, after the old one was removed: from here on the machine is
    // changed, and the journal is what remembers it. The failure is set after the archive is
    // written, so the backup is not affected.
    docker_.failCalls("cp -a", "no space left on device");
    restoreConfirmed(archive);
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: "));
    auto journal = internal::backup::LoadRestoreJournal(workDir());
    // Two separate conditions: the journal could be read, and there was one. The lines below
    // dereference both, so either failing must end the test here.
    ASSERT_TRUE(journal && *journal);
    EXPECT_EQ((*journal)->stage, internal::backup::RestoreStage::Volumes);
    EXPECT_EQ((*journal)->volume, "velun_data");
}

TEST_F(RestoreWorkflowTest, RemovalWithAFailedBackupRemovesNothing) {
    installed();
    // Breaks the copying that the backup needs to read the volumes, so no complete archive can
    // come about.
    docker_.failCalls("cp ", "boom");
    ui.answerNext(true);
    manager.handleRemoveWithBackup((elsewhere_.path() / "before-removal.tar.zst").string());
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: "));
    EXPECT_TRUE(fs::exists(installDir()));
    // The backup is a condition for the deletion: when it fails, the volumes, the directory and
    // the Manager's state must all still be there.
    EXPECT_FALSE(called("volume rm"));
    EXPECT_TRUE(manager.isInstalled());
}

// Named beforehand (velun remove --backup FILE) or chosen after "Yes" to the
// backup question: written first, and the operator who kept their data keeps
// the update's snapshots too.
class RemovalWithBackupTest : public RestoreWorkflowTest, public ::testing::WithParamInterface<bool> {};

// Runs the same removal from both ways in, and the checks after the wait are the same except for
// the number of backup questions.
TEST_P(RemovalWithBackupTest, WritesItFirstAndKeepsTheSnapshots) {
    const bool asked = GetParam();
    installed();
    const fs::path snapshots = fs::path(workDir()) / ".velun-snapshots";
    fs::create_directories(snapshots);
    test_support::writeFile(snapshots / "velun-snapshot-1.tar.zst", "an earlier release's data");
    const std::string archive = (elsewhere_.path() / "before-removal.tar.zst").string();
    // The confirmation is asked either way, so this answer is queued for both. The choice and the
    // file are queued only when the question will be put; left in the queue they would answer some
    // later one.
    ui.answerNext(true);
    if (asked) {
        ui.chooseNext(workflows::Ui::Choice::yes);
        ui.chooseFileNext(archive);
        manager.handleRemove();
    } else {
        manager.handleRemoveWithBackup(archive);
    }
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // Reads the finished archive back. After the removal it is the only copy of the platform's
    // data, so its mere existence would not be enough.
    EXPECT_TRUE(internal::backup::verifyArchive(archive));
    EXPECT_FALSE(fs::exists(installDir()));
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / ".velun-config.json"));
    // The opposite of a removal without a backup, which deletes the snapshots along with the rest.
    EXPECT_TRUE(fs::exists(snapshots / "velun-snapshot-1.tar.zst"));
    EXPECT_NE(ui.log().find(info("Data snapshots kept in: " + snapshots.string())), std::string::npos);
    EXPECT_FALSE(manager.isInstalled());
    // The question is asked only when the command line did not decide.
    EXPECT_EQ(std::ranges::count(ui.dialogs(), Kind::choice, &Dialog::kind), asked ? 1 : 0);
}

// Bool() gives false and then true, and the generator turns them into readable test names.
// GoogleTest accepts only letters, digits and underscores there, hence no spaces.
INSTANTIATE_TEST_SUITE_P(Removal, RemovalWithBackupTest, ::testing::Bool(), [](const auto& row) {
    return row.param ? "ChosenAtTheQuestion" : "NamedBeforehand";
});

// A restore replaces only the platform's own volumes. Each case leaves one
// volume in the archive that is not, and the restore is refused, naming it,
// before the platform is stopped or anything is written.
struct ForeignVolumeCase {
    const char* name;
    const char* labelsWhenBackedUp;  // what the archive records
    const char* labelsNow;           // on the engine; nullptr: no such volume there now
    const char* composeConfig;       // what the archive's Compose file resolves to
    const char* refusal;             // part of the message
};
// Makes GoogleTest print the case's name in a failure instead of the bytes of its pointers.
void PrintTo(const ForeignVolumeCase& row, std::ostream* os) { *os << row.name; }

class RestoreForeignVolumeTest : public RestoreWorkflowTest,
                                 public ::testing::WithParamInterface<ForeignVolumeCase> {};

// The three cases differ only in the labels and in the Compose file; the archive is intact in
// each, so the refusal must come from the question of whose volume it is.
TEST_P(RestoreForeignVolumeTest, IsRefusedBeforeAnythingChanges) {
    const auto& c = GetParam();
    installed();
    docker_.addVolume("otherapp_db", volume_.path() / "data");
    // Set before the backup, because the archive records the labels as they are at that moment.
    docker_.setLabels("otherapp_db", c.labelsWhenBackedUp);
    const std::string archive = (elsewhere_.path() / "foreign.tar.zst").string();
    // Listing otherapp_db as mounted puts it into the archive even when its label does not give it
    // to the platform. The restore must therefore judge for itself and not take the content of the
    // archive as proof.
    auto written =
        internal::backup::createBackup({.recordPath = (fs::path(workDir()) / ".velun-config.json").string(),
                                        .installDir = installDir(),
                                        .outputPath = archive,
                                        .source = {.project = "velun", .volumes = {"otherapp_db"}},
                                        .imageIds = {"sha256:feedbeef"},
                                        .programVersion = "1.0.0"});
    ASSERT_TRUE(written) << written.error().message();
    // Now the engine changes after the backup: either it has other labels than the archive
    // recorded, or it no longer has the volume and only the archive's label can speak.
    if (c.labelsNow)
        docker_.setLabels("otherapp_db", c.labelsNow);
    else
        docker_.forgetVolume("otherapp_db");
    docker_.setComposeConfig(c.composeConfig);
    // Counted after the backup and the changes to the engine, so the loop below sees only what the
    // restore called.
    const auto callsBefore = docker_.calls().size();
    restoreConfirmed(archive);

    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    EXPECT_NE(ui.dialogs().back().message.find("volume otherapp_db"), std::string::npos)
        << ui.dialogs().back().message;
    EXPECT_NE(ui.dialogs().back().message.find(c.refusal), std::string::npos) << ui.dialogs().back().message;
    const auto calls = docker_.calls();
    // Reading calls are allowed, since the restore has to ask the engine about the volume; only
    // commands that stop or change something are forbidden. The cast is there because iterator
    // arithmetic takes a signed offset.
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(callsBefore); call != calls.end(); ++call)
        for (const char* change : {"volume rm", "volume create", " down", "cp -a", "create "})
            EXPECT_EQ(call->find(change), std::string::npos) << *call;
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
    // The new files may not have been laid out beside the installation either, so the refusal
    // comes before anything is written to disk.
    EXPECT_FALSE(fs::exists(installDir() + ".restoring"));
    EXPECT_TRUE(fs::exists(fs::path(installDir()) / "compose.yaml"));
}

// The key "o" stands for the real volume otherapp_db, marked external. This mount is a claim on
// the volume, and the first two cases show that a label for another project outweighs it.
constexpr const char* kMountsOtherapp = R"({"name":"velun","services":{"db":{"volumes":["o:/d"]}},
    "volumes":{"o":{"external":true,"name":"otherapp_db"}}})";
// Declares no volumes at all, which leaves the labels as the only possible link to the platform.
constexpr const char* kMountsNothing = R"({"name":"velun","services":{"db":{}}})";

// In the first case the archive holds no label but the engine says otherapp; in the second the
// engine has no such volume and the archive says otherapp. In the third neither names a project
// and nothing mounts the volume, so the refusal gives a different reason: no claim is not enough,
// one is needed.
INSTANTIATE_TEST_SUITE_P(Volumes, RestoreForeignVolumeTest,
                         ::testing::Values(
                             // The engine says whose it is, whatever the archive's Compose file claims.
                             ForeignVolumeCase{"TheEngineGivesItToAnotherProject", "{}",
                                               R"({"com.docker.compose.project":"otherapp"})",
                                               kMountsOtherapp, "another project (otherapp)"},
                             // The archive would label it into another project.
                             ForeignVolumeCase{"TheArchiveLabelsItForAnotherProject",
                                               R"({"com.docker.compose.project":"otherapp"})", nullptr,
                                               kMountsOtherapp, "another project (otherapp)"},
                             // Neither the Compose file nor a label makes it the platform's.
                             ForeignVolumeCase{"NothingMakesItThePlatforms", "{}", "{}", kMountsNothing,
                                               "neither declares nor mounts"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Ctrl-C or SIGTERM before the stop: the restore ends there, nothing changed.
TEST_F(RestoreWorkflowTest, AnInterruptionBeforeTheStopChangesNothing) {
    installed();
    const std::string archive = archiveOfAnotherMachine();
    const auto callsBefore = docker_.calls().size();
    // Requested after the archive is written, so that the interruption meets the restore and not
    // the backup that prepares it.
    internal::common::requestInterruption();
    restoreConfirmed(archive);
    // The request is kept outside the fixture and would last into the next test, so it is cleared
    // before the first assertion that could end this one.
    internal::common::clearInterruption();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_NE(ui.results()[0].find("interrupted (Ctrl-C or SIGTERM)"), std::string::npos) << ui.log();
    const auto calls = docker_.calls();
    // Looks only at the calls since the count. None of them may stop the platform, remove a volume
    // or copy into one.
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(callsBefore); call != calls.end(); ++call)
        for (const char* change : {"volume rm", " down", "cp -a"})
            EXPECT_EQ(call->find(change), std::string::npos) << *call;
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
    EXPECT_FALSE(fs::exists(installDir() + ".restoring"));
    EXPECT_EQ(test_support::readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
}

// The counterpart of the refusals above: a volume with no project label is accepted because the
// archive's Compose file mounts it.
TEST_F(RestoreWorkflowTest, AVolumeTheArchivesComposeFileMountsIsRestored) {
    docker_.addVolume("velun_uploads", volume_.path() / "data");
    docker_.setLabels("velun_uploads", "{}");
    const std::string archive = archiveOfAnotherMachine({"velun_uploads"});
    // Removed from the engine after the backup, so the restore has to create it; the check for
    // "volume create" depends on this.
    docker_.forgetVolume("velun_uploads");
    docker_.setComposeConfig(R"({"name":"velun","services":{"db":{"volumes":["u:/d"]}},
        "volumes":{"u":{"external":true,"name":"velun_uploads"}}})");
    restoreConfirmed(archive);
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    EXPECT_TRUE(called("volume create velun_uploads"));
}

// A restore that does not fit is refused before the platform stops, and
// leaves no journal to block the next backup: the files on a full working
// directory's disk, the volumes on a full engine's. The disk is a small tmpfs
// in the test's private mount namespace.
class RestoreSpaceTest : public RestoreWorkflowTest, public ::testing::WithParamInterface<bool> {
protected:
    // Puts a small disk where the restore will need room: under the working directory when the
    // parameter is true, under a directory given to the engine when it is false.
    void SetUp() override {
        RestoreWorkflowTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the mount
        // below would be made even though the test is not going to run.
        if (IsSkipped()) return;
        full_ = GetParam() ? fs::path(workDir()) : root / "engine";
        fs::create_directories(full_);
        // The disk holds 256 KiB. It must be mounted before installed() fills the working
        // directory, or the mount would hide those files.
        if (::mount("tmpfs", full_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        // Set only after the mount succeeded, so TearDown leaves a directory alone that was never
        // mounted on.
        mounted_ = true;
    }
    void TearDown() override {
        RestoreWorkflowTest::TearDown();
        // MNT_DETACH takes the mount out of the tree at once, even if something still has a file
        // open there, so it cannot stay behind for the next case.
        if (mounted_) ::umount2(full_.c_str(), MNT_DETACH);
    }
    fs::path full_;
    bool mounted_ = false;
};

TEST_P(RestoreSpaceTest, ADiskTooSmallStopsNothingAndLeavesNoJournal) {
    const bool filesDisk = GetParam();
    installed();
    // 1 MiB against a disk of 256 KiB. A run of one letter compresses to almost nothing, so the
    // archive's own size would not give the problem away; the unpacked size has to be compared.
    const std::string large(1024 * 1024, 'x');
    if (filesDisk) {
        // Placed in the other installation before it is packed, so the large file is part of the
        // archived files. The helper finds the directory already there and adds its own files to
        // it.
        fs::create_directories(elsewhere_.path() / "VELUN" / "ZiruRuvez");
        test_support::writeFile(elsewhere_.path() / "VELUN" / "ZiruRuvez" / "large", large);
    } else {
        // Here the large file goes into the volume and the engine's data directory is moved to the
        // small disk. The working directory keeps its normal room, so only a check of the engine's
        // disk can refuse.
        test_support::writeFile(volume_.path() / "data" / "large", large);
        docker_.addVolume("velun_data", volume_.path() / "data");
        docker_.setDataRoot(full_);
    }
    const std::string archive = archiveOfAnotherMachine();
    const auto callsBefore = docker_.calls().size();
    restoreConfirmed(archive);

    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    const auto calls = docker_.calls();
    // The refusal has to come before the stop: found out later, the lack of room would leave a
    // stopped platform with its volume already removed.
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(callsBefore); call != calls.end(); ++call)
        for (const char* change : {"volume rm", " down", "cp -a"})
            EXPECT_EQ(call->find(change), std::string::npos) << *call;
    // A journal left here would report an unfinished restore although nothing had begun, and would
    // stand in the way of the next backup.
    EXPECT_FALSE(fs::exists(fs::path(workDir()) / internal::backup::kRestoreJournalFileName));
    EXPECT_EQ(test_support::readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
    // The operator must be told that the platform is untouched; the checks above show that the
    // sentence is true.
    EXPECT_NE(ui.dialogs().back().message.find("nothing was changed"), std::string::npos)
        << ui.dialogs().back().message;
}

INSTANTIATE_TEST_SUITE_P(Disks, RestoreSpaceTest, ::testing::Values(true, false),
                         [](const auto& row) { return row.param ? "Files" : "Volumes"; });

}  // namespace
}  // namespace workflow_tests
