// The rollback against a fake docker, with an update's snapshot: a rollback
// killed at each of its stages is finished by the next one, which never loses
// either release's files nor refills a volume it had finished; the other
// workflows wait for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "internal/backup/backup.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "support/fake_docker.hpp"
#include "workflow_fixture.hpp"
#include "workflows/update_images.hpp"
#include "workflows/update_snapshot.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using internal::backup::RollbackJournal;
using internal::backup::RollbackStage;
using test_support::readFile;
using test_support::writeFile;

// Both files are the same YAML apart from the trailing comment, so reading compose.yaml is enough
// to tell which release a directory holds.
const std::string kPreviousCompose = "services: {}\n# before the update\n";
const std::string kNewCompose = "services: {}\n# the update's\n";
// Shaped like a real image id, the prefix and 64 hex digits. SetUp() notes it in the backup beside
// its tag, and expectRolledBack() looks for the docker call that ties the two together again.
const std::string kOldImage = "sha256:" + std::string(64, 'a');

// Each test starts from the finished update that SetUp() builds, may then plant a journal, damage
// or directory moves, runs rollback(), and judges it by the directories, the docker calls and the
// log.
class RollbackWorkflowTest : public WorkflowTest {
protected:
    // What an update with a snapshot leaves: the previous release in the
    // backup, noting its snapshot and images; the volume changed since.
    void SetUp() override {
        installed();
        writeFile(fs::path(installDir()) / "compose.yaml", kPreviousCompose);
        fs::create_directories(volume_.path() / "data");
        writeFile(volume_.path() / "data" / "marker", "before the update\n");
        docker_.addVolume("velun_data", volume_.path() / "data");
        // Taken while the marker still reads "before the update", so the archive holds the old
        // data; the marker is overwritten only further down.
        auto taken =
            workflows::takeSnapshot(workDir(), *manager.cfg(), {},
                                    {.project = "velun", .installDir = installDir()}, {"sha256:feedbeef"});
        ASSERT_TRUE(taken) << taken.error().message();
        snapshot_ = *taken;
        // The installed directory itself becomes the backup, and the new release is then rebuilt
        // beside it as a copy. Both therefore hold the same .env and velun.env and differ in
        // compose.yaml.
        fs::rename(installDir(), backupDir());
        ASSERT_TRUE(workflows::saveSnapshotNote(backupDir(), snapshot_));
        ASSERT_TRUE(workflows::saveImages(backupDir(), {{kOldImage, "velun/api:1.4"}}));
        fs::copy(backupDir(), installDir());
        // The copy brought both notes along; they belong to the backup alone.
        fs::remove(fs::path(installDir()) / ".velun-snapshot");
        fs::remove(fs::path(installDir()) / ".velun-images");
        writeFile(fs::path(installDir()) / "compose.yaml", kNewCompose);
        writeFile(volume_.path() / "data" / "marker", "after the update\n");
        // Empties the record of docker calls, so the set-up's own snapshot calls can't satisfy or
        // break a test's checks.
        writeFile(docker_.dir() / "calls", "");
    }

    // The working directory as the set-up left it, for a table's rows to start from.
    fs::path saveWorkDir() const {
        const fs::path saved = root / "saved";
        fs::copy(workDir(), saved, fs::copy_options::recursive);
        return saved;
    }
    // Removing everything first matters: a journal, a moved-aside directory or a planted link from
    // the row before would otherwise survive the copy. What lies in volume_ or docker_ is not put
    // back, apart from the call record.
    void putBackWorkDir(const fs::path& saved) {
        fs::remove_all(workDir());
        fs::copy(saved, workDir(), fs::copy_options::recursive);
        writeFile(docker_.dir() / "calls", "");
    }

    std::string backupDir() const { return installDir() + ".backup"; }
    std::string rolledBack() const { return installDir() + ".rolled-back"; }
    std::string journalFile() const { return workDir() + "/" + internal::backup::kRollbackJournalFileName; }

    // The log position is noted and the yes is queued before the workflow starts. The wait lets
    // its tasks end, so the checks that follow see a finished run.
    void rollback() {
        linesBefore_ = ui.history().size();
        ui.answerNext(true);
        manager.handleRollback();
        ui.waitForTasks();
    }
    // Matches a part of a recorded call, counting from the last time the calls file was emptied.
    bool called(const std::string& part) const {
        return std::ranges::any_of(docker_.calls(),
                                   [&](const auto& c) { return c.find(part) != std::string::npos; });
    }
    // Whether the last rollback's lines hold `part` (its closing status run clears the log).
    bool logged(const std::string& part) const {
        // One copy of the history supplies both iterators. The min keeps the start in range if the
        // log was cleared meanwhile: with 40 lines before and 12 now, the search starts at 12, the
        // end, and finds nothing.
        const auto lines = ui.history();
        return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(linesBefore_, lines.size())),
                           lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
    }
    // Reads what the fake docker was given for the volume, not the directory in volume_, so it
    // shows the result of a refill. The unpacked copy goes away on return.
    std::string restoredMarker() const {
        test_support::TempDir unpacked;
        docker_.unpackRestored("velun_data", unpacked.path());
        return readFile(unpacked.path() / "velun-volume" / "marker");
    }
    // Each release's files, whole, in the one place a finished rollback leaves them.
    void expectRolledBack() const {
        EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), kPreviousCompose) << ui.log();
        EXPECT_EQ(readFile(fs::path(installDir()) / ".env"), "OPERATOR_SECRET=kept\n");
        EXPECT_EQ(readFile(fs::path(installDir()) / "velun.env"), "OPERATOR_SETTING=kept\n");
        EXPECT_EQ(readFile(fs::path(rolledBack()) / "compose.yaml"), kNewCompose);
        EXPECT_EQ(readFile(fs::path(rolledBack()) / ".env"), "OPERATOR_SECRET=kept\n");
        // The backup was renamed into place, not copied, so nothing may remain under its old name.
        EXPECT_FALSE(fs::exists(backupDir()));
        // A resumed run that moved the current directory again would find .rolled-back taken
        // already.
        EXPECT_FALSE(fs::exists(rolledBack() + ".1")) << "moved aside twice";
        EXPECT_FALSE(fs::exists(journalFile()));
        // Holds for the table's row resumed at the Start stage too, so the old image must get its
        // tag back on a resumed run as well, before the previous release can be relied on.
        EXPECT_TRUE(called("tag " + kOldImage + " velun/api:1.4"));
        EXPECT_TRUE(called(" up -d"));
    }

    // Path of the archive SetUp() took, which a journal must name to be accepted.
    std::string snapshot_;
    std::size_t linesBefore_ = 0;
    // A directory of its own outside the working directory, so putBackWorkDir() leaves it alone
    // and a file put here counts as lying elsewhere.
    test_support::TempDir volume_;
    test_support::FakeDocker docker_;
};

TEST_F(RollbackWorkflowTest, PutsTheSnapshotsDataBackWithThePreviousFiles) {
    rollback();
    // Compares the whole list, so one run must give exactly one result.
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    expectRolledBack();
    EXPECT_EQ(restoredMarker(), "before the update\n");
    // The rollback writes a journal of its own as it goes; an uninterrupted run must not take that
    // for an earlier one's.
    EXPECT_FALSE(logged("interrupted")) << ui.log();
    EXPECT_EQ(ui.dialogs().back().title, "Rollback Complete");
}

// An external volume the platform mounts but another project owns is in the
// snapshot, yet a rollback leaves it as it is and says so.
TEST_F(RollbackWorkflowTest, LeavesAnotherProjectsVolumeAsItIs) {
    docker_.addVolume("shared_certs", volume_.path() / "data");
    // The project label differs from "velun", and that marks the volume as another project's.
    docker_.setLabels("shared_certs", R"({"com.docker.compose.project":"otherapp"})");
    auto taken = workflows::takeSnapshot(
        workDir(), *manager.cfg(), {},
        {.project = "velun", .installDir = installDir(), .volumes = {"shared_certs"}}, {"sha256:feedbeef"});
    ASSERT_TRUE(taken) << taken.error().message();
    // Replaces the note SetUp() saved, so the rollback uses the archive that includes
    // shared_certs.
    ASSERT_TRUE(workflows::saveSnapshotNote(backupDir(), *taken));
    writeFile(docker_.dir() / "calls", "");
    rollback();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // Removing a volume is the sign of a refill: the platform's own is refilled in the same run
    // that spares the other.
    EXPECT_TRUE(called("volume rm velun_data"));
    EXPECT_FALSE(called("volume rm shared_certs"));
    EXPECT_TRUE(
        logged("Volume shared_certs kept as it is: the engine gives it to another project (otherapp)"))
        << ui.log();
}

// Where each kill leaves the directories, and what the run after it must still do.
TEST_F(RollbackWorkflowTest, AKilledRollbackIsFinishedFromTheStageItReached) {
    // Untouched has the new release installed and the previous one in the backup.
    // CurrentMovedAside has no installed directory at all. Swapped has both renames done.
    enum class Layout { Untouched, CurrentMovedAside, Swapped };
    struct Case {
        const char* what;
        RollbackJournal journal;
        Layout layout;
        bool refills;
        const char* named;
    };
    // The three Files rows carry the same journal and differ only in layout, so the journal alone
    // can't say which renames are done; the rollback has to go by the directories. In the Volumes
    // rows, a volume under .volume is half-filled and must be refilled, while one under
    // .restoredVolumes is whole and must be left.
    const Case cases[] = {
        {"killed before the first volume",
         {.stage = RollbackStage::Volumes},
         Layout::Untouched,
         true,
         "interrupted at its volumes"},
        {"killed refilling a volume",
         {.stage = RollbackStage::Volumes, .volume = "velun_data"},
         Layout::Untouched,
         true,
         "interrupted at volume velun_data (half-restored)"},
        {"killed once the volume was whole",
         {.stage = RollbackStage::Volumes, .restoredVolumes = {"velun_data"}},
         Layout::Untouched,
         false,
         "interrupted at its volumes"},
        {"killed before the swap",
         {.stage = RollbackStage::Files, .restoredVolumes = {"velun_data"}},
         Layout::Untouched,
         false,
         "the swap of the release directories"},
        {"killed between the renames",
         {.stage = RollbackStage::Files, .restoredVolumes = {"velun_data"}},
         Layout::CurrentMovedAside,
         false,
         "the swap of the release directories"},
        {"killed after the renames",
         {.stage = RollbackStage::Files, .restoredVolumes = {"velun_data"}},
         Layout::Swapped,
         false,
         "the swap of the release directories"},
        {"killed before the start",
         {.stage = RollbackStage::Start, .restoredVolumes = {"velun_data"}},
         Layout::Swapped,
         false,
         "the start of the previous release"},
    };
    const fs::path saved = saveWorkDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putBackWorkDir(saved);
        // Swapped passes through both conditions and CurrentMovedAside only the first, which
        // repeats the rollback's own order: current directory aside, then backup into place.
        if (c.layout != Layout::Untouched) fs::rename(installDir(), rolledBack());
        if (c.layout == Layout::Swapped) fs::rename(backupDir(), installDir());
        RollbackJournal journal = c.journal;
        journal.archive = snapshot_;
        ASSERT_TRUE(internal::backup::SaveRollbackJournal(workDir(), journal));
        // This file lies in the fake docker's directory, which putBackWorkDir() doesn't rebuild.
        // Emptied, it can't let an earlier row's refill pass for this one's.
        writeFile(docker_.dir() / "restored-velun_data.tar", "");

        rollback();
        // Results pile up over the rows, so only the last belongs to this one.
        ASSERT_EQ(ui.results().back(), "succeeded") << ui.log();
        expectRolledBack();
        EXPECT_TRUE(logged(c.named)) << ui.log();
        EXPECT_TRUE(logged("finishing it from the snapshot " + snapshot_)) << ui.log();
        EXPECT_EQ(called("volume rm velun_data"), c.refills);
        if (c.refills) EXPECT_EQ(restoredMarker(), "before the update\n");
    }
}

TEST_F(RollbackWorkflowTest, AFailedRefillLeavesTheJournalNamingTheVolume) {
    // Breaks the copy into the volume, after the journal has named it.
    docker_.failCalls("cp -a", "no space left on device");
    rollback();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    auto journal = internal::backup::LoadRollbackJournal(workDir());
    // Two checks: the load worked, and it found a journal.
    ASSERT_TRUE(journal && *journal);
    // The same state as the table's row "killed refilling a volume", from which a later run
    // refills the volume and finishes.
    EXPECT_EQ((*journal)->stage, RollbackStage::Volumes);
    EXPECT_EQ((*journal)->volume, "velun_data");
    EXPECT_EQ((*journal)->archive, snapshot_);
    // The swap has not begun: the new release is still in place, the previous one in the backup.
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), kNewCompose);
    EXPECT_EQ(readFile(fs::path(backupDir()) / "compose.yaml"), kPreviousCompose);
}

TEST_F(RollbackWorkflowTest, ADamagedSnapshotChangesNothing) {
    std::string bytes = readFile(snapshot_);
    // Flips a single bit near the end. The size stays the same, so only a check of the contents
    // can notice.
    bytes[bytes.size() - 40] ^= 0x20;
    writeFile(snapshot_, bytes);
    rollback();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    // The check must come before the journal is written and before the platform is stopped.
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_FALSE(called(" down"));
    EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), kNewCompose);
    EXPECT_TRUE(fs::exists(backupDir()));
}

TEST_F(RollbackWorkflowTest, AJournalNamingAnotherArchiveIsRefused) {
    // The bytes are identical to the real snapshot's, so the refusal rests on where the archive
    // lies.
    const std::string elsewhere = (volume_.path() / "velun-backup-20270101-000000.tar.zst").string();
    fs::copy_file(snapshot_, elsewhere);
    ASSERT_TRUE(internal::backup::SaveRollbackJournal(
        workDir(), {.stage = RollbackStage::Volumes, .archive = elsewhere}));
    rollback();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    EXPECT_TRUE(logged("names no snapshot of this working directory")) << ui.log();
    EXPECT_FALSE(called(" down"));
    EXPECT_TRUE(fs::exists(journalFile()));
}

TEST_F(RollbackWorkflowTest, OtherWorkflowsWaitForAnUnfinishedRollbackAndItForARestore) {
    ASSERT_TRUE(internal::backup::SaveRollbackJournal(workDir(),
                                                      {.stage = RollbackStage::Files, .archive = snapshot_}));
    // handleStart() is called directly here, so the log position that rollback() would note is set
    // by hand.
    linesBefore_ = ui.history().size();
    manager.handleStart();
    ui.waitForTasks();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    EXPECT_TRUE(
        logged("An earlier rollback was interrupted at the swap of the release directories; run the "
               "rollback again to finish it"))
        << ui.log();
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    EXPECT_EQ(ui.dialogs().back().title, "Update Failed");
    // Covers both the start and the update: neither may reach docker.
    EXPECT_TRUE(docker_.calls().empty());

    // With the rollback's journal gone, only the restore's can be what stops the rollback below.
    ASSERT_TRUE(internal::backup::RemoveRollbackJournal(workDir()));
    ASSERT_TRUE(internal::backup::SaveRestoreJournal(
        workDir(), {.stage = internal::backup::RestoreStage::Volumes, .archive = snapshot_}));
    rollback();
    ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
    EXPECT_TRUE(logged("Rollback failed: an interrupted restore is not finished")) << ui.log();
    EXPECT_TRUE(docker_.calls().empty());
    EXPECT_TRUE(fs::exists(backupDir()));
}

// Root's rollback pours the snapshot into the platform's volumes, setuid files
// and all: one that another user could have replaced, or a restore note that
// user planted, stops it before anything runs.
TEST_F(RollbackWorkflowTest, RefusesWhatAnotherUserCouldHavePrepared) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    ::unsetenv("SUDO_UID");
    ::unsetenv("PKEXEC_UID");
    // Any uid but root's would do. sudo and pkexec put the caller's uid in the two variables
    // cleared above; without them the run counts as root's own.
    constexpr uid_t kOtherUser = 65534;
    const std::string folder = workflows::snapshotDirectory(workDir());
    const std::string restoreNote = workDir() + "/" + internal::backup::kRestoreJournalFileName;
    struct Case {
        const char* what;
        // Run after the working directory is put back, so each row spoils a fresh copy. The bodies
        // use EXPECT because ASSERT can't return from a function that gives a value.
        std::function<std::string()> plant;  // gives the path the refusal names
        const char* reason;
    };
    const Case cases[] = {
        {"the snapshot folder given away",
         [&] {
             EXPECT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
             return folder;
         },
         "its owner is not root"},
        {"the snapshot given away",
         [&] {
             EXPECT_EQ(::chown(snapshot_.c_str(), kOtherUser, kOtherUser), 0);
             return snapshot_;
         },
         "its owner is not root"},
        {"the snapshot writable by all",
         [&] {
             // The owner stays root, so the mode alone must cause the refusal.
             fs::permissions(snapshot_, fs::perms::others_write, fs::perm_options::add);
             return snapshot_;
         },
         "other users may write to it"},
        {"the snapshot a link to a copy elsewhere",
         [&] {
             // The copy is whole and root's own; only the link in the snapshot's place is wrong.
             const std::string copy = (volume_.path() / "copy.tar.zst").string();
             fs::copy_file(snapshot_, copy);
             fs::remove(snapshot_);
             fs::create_symlink(copy, snapshot_);
             return snapshot_;
         },
         "it is a symbolic link"},
        {"a restore note of another user",
         [&] {
             // A note of root's own would stop the rollback as an unfinished restore; here its
             // owner has to be the reason given.
             EXPECT_TRUE(internal::backup::SaveRestoreJournal(
                 workDir(), {.stage = internal::backup::RestoreStage::Volumes, .archive = snapshot_}));
             EXPECT_EQ(::chown(restoreNote.c_str(), kOtherUser, kOtherUser), 0);
             return restoreNote;
         },
         "its owner is not root"},
    };
    const fs::path saved = saveWorkDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putBackWorkDir(saved);
        const std::string planted = c.plant();

        rollback();
        ASSERT_TRUE(ui.results().back().starts_with("failed: ")) << ui.log();
        EXPECT_EQ(ui.dialogs().back().title, "Rollback Failed");
        EXPECT_TRUE(ui.dialogs().back().message.starts_with("unsafe ")) << ui.dialogs().back().message;
        // The space before and the colon after pin the whole path. The folder's path also begins
        // the snapshot's, so without the colon a refusal naming the snapshot could pass for one
        // naming the folder.
        EXPECT_NE(ui.dialogs().back().message.find(" " + planted + ": " + c.reason), std::string::npos)
            << ui.dialogs().back().message;
        EXPECT_TRUE(docker_.calls().empty()) << "a docker command ran";
        EXPECT_EQ(readFile(fs::path(installDir()) / "compose.yaml"), kNewCompose);
        EXPECT_EQ(readFile(fs::path(backupDir()) / "compose.yaml"), kPreviousCompose);
        EXPECT_FALSE(fs::exists(journalFile()));
        // The volume's data must still be what the update left, so no refill had begun.
        EXPECT_EQ(readFile(volume_.path() / "data" / "marker"), "after the update\n");
    }
}

}  // namespace
}  // namespace workflow_tests
