// The backup workflow against a fake docker: the platform is stopped for the
// copy and started again whatever happened, and a failed backup leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "internal/backup/backup.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/common/interruption.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/config/run_history.hpp"
#include "support/fake_docker.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using Kind = Dialog::Kind;

// Runs Manager::handleBackup against a fake docker and checks the outcome from several sides: the
// recorded docker calls, the archive read back, the ui's dialogs and log, and the run history. The
// fixture installs a record and gives the fake one volume, velun_data. A test arranges the fake
// first, starts the backup, and waits for its tasks before it reads anything a task produces.
// Failures come from failCalls, a requested interruption, a leftover restore journal or a missing
// installation.
class BackupWorkflowTest : public WorkflowTest {
protected:
    // The volume is backed by a real directory with one file in it, so a copy has actual content
    // to stream into the archive.
    void SetUp() override {
        installed();
        fs::create_directories(volume_.path() / "data");
        test_support::writeFile(volume_.path() / "data" / "marker", "still here\n");
        docker_.addVolume("velun_data", volume_.path() / "data");
    }

    // The path lies alone in out_ and is not created here, so an empty out_ after a failure proves
    // that no archive, whole or partial, was left behind.
    std::string output() const { return (out_.path() / "velun.tar.zst").string(); }

    // Where in the fake's calls the first one starting with `prefix`, or
    // holding `part`, is (the end when none is).
    std::ptrdiff_t callIndex(const std::string& part) const {
        // Kept in one local so that the found position and begin() belong to the same container.
        const auto calls = docker_.calls();
        // The text may match anywhere in a call, which is why patterns such as " down" carry a
        // leading space. With three calls of which the second matches, the result is 1; with no
        // match it is 3, the same value noCall() gives.
        return std::ranges::find_if(calls,
                                    [&](const std::string& c) { return c.find(part) != std::string::npos; }) -
               calls.begin();
    }
    // The value moves with the number of calls, so compare it with callIndex() once the workflow
    // has finished. Zero means that docker was not called at all.
    std::ptrdiff_t noCall() const { return static_cast<std::ptrdiff_t>(docker_.calls().size()); }

    // Two directories keep the volume's source apart from the archive's destination. docker_ is
    // declared last and so is destroyed first, while the directories it was given still exist.
    test_support::TempDir volume_, out_;
    test_support::FakeDocker docker_;
};

TEST_F(BackupWorkflowTest, StopsCopiesAndStartsAgain) {
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    auto plan = internal::backup::readArchive(output());
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->manifest.project, "velun");
    // The manifest's live flag mirrors the second argument of handleBackup, false here.
    EXPECT_FALSE(plan->manifest.live);
    const auto down = callIndex(" down");
    const auto copy = callIndex("cp 0123456789abcdef:/velun-volume -");
    const auto up = callIndex(" up -d");
    // The three comparisons work as a chain. A call that never happened has the index noCall(), so
    // the last one proves that the start was made, and the two before it then prove the stop and
    // the copy as well.
    EXPECT_LT(down, copy);
    EXPECT_LT(copy, up);
    EXPECT_LT(up, noCall());
    EXPECT_EQ(ui.dialogs().back().kind, Kind::info);
    EXPECT_EQ(ui.dialogs().back().title, "Backup Complete");
    EXPECT_TRUE(std::ranges::count(ui.history(), success("\xE2\x9C\xA8 Backup written to: " + output())));
    const auto runs = internal::config::LoadRunHistory(workDir());
    // The pointer-like result is tested before size() is read, so an unreadable history fails the
    // assertion instead of being dereferenced.
    ASSERT_TRUE(runs && runs->size() == 1u);
    EXPECT_EQ(runs->back().what, "backup");
    EXPECT_EQ(runs->back().outcome, "succeeded");
    EXPECT_EQ(runs->back().archiveBytes, fs::file_size(output()));
}

// The platform's volumes are what its Compose file mounts (external ones too,
// which carry no project label), what its containers mount and what carries
// its label; another application's volume is none of them.
TEST_F(BackupWorkflowTest, HoldsEveryVolumeThePlatformMountsWhateverItsLabels) {
    docker_.addVolume("velun_postgres_data", volume_.path() / "data");
    // Empty labels leave the Compose file below as the one link between this volume and the
    // platform.
    docker_.setLabels("velun_postgres_data", "{}");
    docker_.addVolume("velun_cache", volume_.path() / "data");
    docker_.setLabels("velun_cache", "{}");
    docker_.addVolume("otherapp_db", volume_.path() / "data");
    docker_.setLabels("otherapp_db", R"({"com.docker.compose.project":"otherapp"})");
    // The service mounts the key postgres_data, while the volume's real name is
    // velun_postgres_data; the backup has to use the name and not the key.
    docker_.setComposeConfig(R"({"name":"velun","services":{"db":{"volumes":["postgres_data:/d"]}},
        "volumes":{"postgres_data":{"external":true,"name":"velun_postgres_data"}}})");
    // velun_cache has no label and is absent from the Compose answer, so it can be found through
    // the containers' mounts alone.
    docker_.setMounts({"velun_cache"});
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    auto plan = internal::backup::readArchive(output());
    ASSERT_TRUE(plan) << plan.error().message();
    std::vector<std::string> names;
    for (const auto& volume : plan->manifest.volumes) names.push_back(volume.name);
    // Comparing the whole vector also proves that otherapp_db was left out, and fixes the order of
    // the names.
    EXPECT_EQ(names, (std::vector<std::string>{"velun_cache", "velun_data", "velun_postgres_data"}));
    EXPECT_NE(ui.dialogs().back().message.find("Volumes: velun_cache, velun_data, velun_postgres_data"),
              std::string::npos)
        << ui.dialogs().back().message;
}

// Compose's answer unreadable: the engine's view alone, and the operator told.
TEST_F(BackupWorkflowTest, AnUnreadableComposeFileIsSaid) {
    docker_.failCalls("compose * config ", "yaml: line 3: did not find expected key");
    docker_.setMounts({"velun_data"});
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // The line's beginning and docker's reason are matched separately, so the wording between them
    // is free to change.
    EXPECT_TRUE(std::ranges::any_of(ui.history(), [](const std::string& line) {
        return line.starts_with(warning("The Compose file's volumes are not known (")) &&
               line.find("did not find expected key") != std::string::npos;
    })) << ui.log();
}

TEST_F(BackupWorkflowTest, LiveCopyKeepsThePlatformRunningAndSaysSo) {
    manager.handleBackup(output(), true);
    ui.waitForTasks();
    ASSERT_EQ(ui.results(), std::vector<std::string>{"succeeded"}) << ui.log();
    // An index equal to noCall() means that no such call was made: a live copy neither stops nor
    // starts the platform.
    EXPECT_EQ(callIndex(" down"), noCall());
    EXPECT_EQ(callIndex(" up -d"), noCall());
    EXPECT_TRUE(std::ranges::count(
        ui.history(), warning("Live backup: the platform keeps running, so the copy may be inconsistent")));
    auto plan = internal::backup::readArchive(output());
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->manifest.live);
}

TEST_F(BackupWorkflowTest, FailedCopyStartsThePlatformAgainAndLeavesNoFile) {
    // The stop still succeeds and the copy fails, so the platform is down at the moment the error
    // occurs.
    docker_.failCalls("cp ", "Error response from daemon: disk on fire");
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.results()[0];
    EXPECT_LT(callIndex(" up -d"), noCall());
    EXPECT_TRUE(fs::is_empty(out_.path()));
    EXPECT_EQ(ui.dialogs().back().kind, Kind::error);
    EXPECT_EQ(ui.dialogs().back().title, "Backup Failed");
    EXPECT_NE(ui.dialogs().back().message.find("disk on fire"), std::string::npos);
    const auto runs = internal::config::LoadRunHistory(workDir());
    ASSERT_TRUE(runs && runs->size() == 1u);
    EXPECT_EQ(runs->back().outcome, "failed");
    // A failed run has no archive size at all, which is different from a size of zero.
    EXPECT_EQ(runs->back().archiveBytes, std::nullopt);
    EXPECT_NE(runs->back().error.find("disk on fire"), std::string::npos) << runs->back().error;
}

// Ctrl-C or SIGTERM ends a backup the way a failure ends it: before the stop
// nothing changes; during the copy the helper goes, the platform starts again
// and no file is left; either way the failure says it was interrupted.
struct InterruptionCase {
    const char* name;
    // True raises the interruption once the volume's copy has begun, false before handleBackup is
    // even called.
    bool duringCopy;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const InterruptionCase& row, std::ostream* os) { *os << row.name; }

class BackupInterruptionTest : public BackupWorkflowTest,
                               public ::testing::WithParamInterface<InterruptionCase> {
protected:
    // The interruption request is not held by any object of the test, so it would outlast it;
    // without the clearing, a later test could begin already interrupted.
    void TearDown() override {
        BackupWorkflowTest::TearDown();
        internal::common::clearInterruption();
    }
};

TEST_P(BackupInterruptionTest, EndsAsAFailureEndsWithThePlatformAsItWas) {
    const bool duringCopy = GetParam().duringCopy;
    // The copy's first progress line is where the volume starts to stream.
    internal::common::ScopedOutputListener interrupter([&](internal::common::Channel, std::string_view text) {
        if (duringCopy && text.find("velun_data") != std::string_view::npos)
            internal::common::requestInterruption();
    });
    // Requested ahead of the backup, so the workflow meets it before it has stopped anything.
    if (!duringCopy) internal::common::requestInterruption();
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.log();
    EXPECT_NE(ui.results()[0].find("interrupted (Ctrl-C or SIGTERM)"), std::string::npos) << ui.results()[0];
    EXPECT_TRUE(fs::is_empty(out_.path()));
    if (duringCopy) {
        // This comparison would also hold if the helper were never removed, because a missing call
        // has the highest index. The next line rules that out, and the pair for down and up works
        // the same way.
        EXPECT_LT(callIndex("create "), callIndex("rm -f 0123456789abcdef"));
        EXPECT_LT(callIndex("rm -f 0123456789abcdef"), noCall());
        EXPECT_LT(callIndex(" down"), callIndex(" up -d"));
        EXPECT_LT(callIndex(" up -d"), noCall());
    } else {
        EXPECT_EQ(callIndex(" down"), noCall());
        EXPECT_EQ(callIndex("create "), noCall());
    }
}

// The generated suffix becomes part of the test's name, so each row's name must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Moments, BackupInterruptionTest,
                         ::testing::Values(InterruptionCase{"BeforeTheStop", false},
                                           InterruptionCase{"DuringTheCopy", true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(BackupWorkflowTest, HalfRestoredPlatformIsNotBackedUp) {
    // The journal stands for a restore that ended in its volumes stage; its presence alone must
    // make the backup refuse.
    ASSERT_TRUE(internal::backup::SaveRestoreJournal(
        workDir(),
        {.stage = internal::backup::RestoreStage::Volumes, .archive = "/a.tar.zst", .volume = "velun_data"}));
    manager.handleBackup(output(), false);
    ui.waitForTasks();
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.results()[0];
    // No docker call of any kind, so the refusal comes before the platform is stopped.
    EXPECT_EQ(noCall(), 0);
    EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(BackupWorkflowTest, NothingInstalledIsRefused) {
    // A second manager on a directory that does not exist. It shares ui with the fixture's
    // manager, so its result is read from the same place.
    workflows::Manager empty(ui, workflows::Settings{.workDir = (out_.path() / "none").string()});
    empty.handleBackup(output(), false);
    // Read without waitForTasks, so the refusal has to be reported before handleBackup returns.
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.results()[0];
    EXPECT_EQ(noCall(), 0);
}

}  // namespace
}  // namespace workflow_tests
