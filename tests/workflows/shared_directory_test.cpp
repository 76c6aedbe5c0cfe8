// Root running VELUN in a folder another user could have prepared: whatever
// that user planted (a folder of their own, a link, a record, a note), every
// command that changes the installation refuses before it runs or writes
// anything, naming the path, its owner and its mode. Run as root, with
// uid 65534 ("nobody") as the other user; refused commands would otherwise go
// on to the hosts file, so these run in a private /etc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "internal/backup/restore_journal.hpp"
#include "internal/config/update_journal.hpp"
#include "private_hosts.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using Kind = Dialog::Kind;

constexpr uid_t kOtherUser = 65534;

// Where the other user plants things.
struct Paths {
    fs::path root;
    std::string workDir;
    std::string installDir;
    std::string record;
    std::string note;
    fs::path victim;  // a folder of root's that no command may touch
};

class SharedDirectoryTest : public GitHubWorkflowTest {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_HOSTS();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
        fs::create_directories(paths().victim);
        test_support::writeFile(paths().victim / "keep", "not ours");
        asSuperuser(true);
        manager.setConsoleInput(noAnswer_);
    }
    void TearDown() override {
        WorkflowTest::TearDown();
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
    }

    Paths paths() const {
        return {root.path(),
                workDir(),
                installDir(),
                workDir() + "/.velun-config.json",
                workDir() + "/.velun-update.json",
                root / "victim"};
    }

    // Every entry under the test's root as it stands, links not followed:
    // type, owner, mode and content, so that "changed nothing" can be compared.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0) continue;
            std::ostringstream text;
            text << std::oct << status.st_mode << " " << std::dec << status.st_uid;
            if (S_ISREG(status.st_mode)) text << " " << test_support::readFile(entry.path());
            if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(entry.path());
            entries[entry.path().string()] = text.str();
        }
        return entries;
    }

    std::istringstream noAnswer_;
};

void giveAway(const std::string& path, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
    if (!fs::is_symlink(path)) ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct Plant {
    const char* name;
    // Prepares the working directory of the test as the other user would have;
    // gives the path the refusal must name.
    std::function<std::string(const Paths&)> plant;
    const char* reason;
};
void PrintTo(const Plant& row, std::ostream* os) { *os << row.name; }

const Plant kPlants[] = {
    {"WorkDirOwnedByOther",
     [](const Paths& p) {
         giveAway(p.workDir, 0755);
         return p.workDir;
     },
     "its owner is not root"},
    {"WorkDirWritableByAll",
     [](const Paths& p) {
         fs::permissions(p.workDir, fs::perms::all);
         return p.workDir;
     },
     "other users may write to it"},
    {"WorkDirWritableByOthersGroup",
     [](const Paths& p) {
         EXPECT_EQ(::chown(p.workDir.c_str(), 0, kOtherUser), 0);
         EXPECT_EQ(::chmod(p.workDir.c_str(), 0775), 0);
         return p.workDir;
     },
     "its group may write to it"},
    {"WorkDirLinkToOthersFolder",
     [](const Paths& p) {
         const std::string real = p.root.string() + "/real";
         fs::rename(p.workDir, real);
         fs::create_directory_symlink(real, p.workDir);
         giveAway(real, 0755);
         return p.workDir;
     },
     "its owner is not root"},
    {"InstallDirLinkElsewhere",
     [](const Paths& p) {
         fs::remove_all(p.installDir);
         fs::create_directory_symlink(p.victim, p.installDir);
         return p.installDir;
     },
     "it is a symbolic link"},
    {"InstallDirOwnedByOther",
     [](const Paths& p) {
         giveAway(p.installDir, 0755);
         return p.installDir;
     },
     "its owner is not root"},
    {"RecordOwnedByOtherWritableByAll",
     [](const Paths& p) {
         giveAway(p.record, 0666);
         return p.record;
     },
     "its owner is not root"},
    {"RecordLink",
     [](const Paths& p) {
         fs::rename(p.record, p.root / "elsewhere.json");
         fs::create_symlink(p.root / "elsewhere.json", p.record);
         return p.record;
     },
     "it is a symbolic link"},
    {"NoteOwnedByOther",
     [](const Paths& p) {
         auto previous = internal::config::LoadConfig(p.workDir);
         EXPECT_TRUE(previous);
         EXPECT_TRUE(internal::config::SaveUpdateJournal(
             p.workDir,
             {internal::config::UpdateStage::Download, previous.value_or(internal::config::Config{})}));
         giveAway(p.note, 0644);
         return p.note;
     },
     "its owner is not root"},
    {"NoteLink",
     [](const Paths& p) {
         test_support::writeFile(p.root / "root-only", "first bytes of a secret");
         fs::create_symlink(p.root / "root-only", p.note);
         return p.note;
     },
     "it is a symbolic link"},
    {"RestoreNoteOwnedByOther",
     [](const Paths& p) {
         const std::string note = p.workDir + "/" + internal::backup::kRestoreJournalFileName;
         EXPECT_TRUE(internal::backup::SaveRestoreJournal(
             p.workDir, {.stage = internal::backup::RestoreStage::Files, .archive = "/tmp/planted.tar.zst"}));
         giveAway(note, 0644);
         return note;
     },
     "its owner is not root"},
    {"SnapshotFolderOwnedByOther",
     [](const Paths& p) {
         fs::create_directory(p.workDir + "/.velun-snapshots");
         giveAway(p.workDir + "/.velun-snapshots", 0700);
         return p.workDir + "/.velun-snapshots";
     },
     "its owner is not root"},
    {"SnapshotOwnedByOther",
     [](const Paths& p) {
         const std::string snapshot = p.workDir + "/.velun-snapshots/velun-backup-20270101-000000.tar.zst";
         fs::create_directory(p.workDir + "/.velun-snapshots");
         test_support::writeFile(snapshot, "crafted");
         giveAway(snapshot, 0600);
         return snapshot;
     },
     "its owner is not root"},
    {"BackupLinkElsewhere",
     [](const Paths& p) {
         fs::create_directory_symlink(p.victim, p.installDir + ".backup");
         return p.installDir + ".backup";
     },
     "it is a symbolic link"},
};

struct Command {
    const char* name;
    void (workflows::Manager::*handler)();
    bool asks;
    const char* failTitle;
};
void PrintTo(const Command& row, std::ostream* os) { *os << row.name; }

const Command kCommands[] = {
    {"Install", &workflows::Manager::handleInstall, true, "Installation Failed"},
    {"Start", &workflows::Manager::handleStart, false, "Start Failed"},
    {"Stop", &workflows::Manager::handleStop, false, "Stop Failed"},
    {"Update", &workflows::Manager::handleUpdate, true, "Update Failed"},
    {"Remove", &workflows::Manager::handleRemove, true, "Removal Failed"},
};

class PlantedTest : public SharedDirectoryTest,
                    public ::testing::WithParamInterface<std::tuple<Plant, Command>> {};

TEST_P(PlantedTest, RefusesNamingThePathOwnerAndModeAndChangesNothing) {
    const auto& [plant, command] = GetParam();
    installed("1.4");
    const std::string planted = plant.plant(paths());
    const std::string hostsBefore = hostsFileContent();
    const auto before = snapshot();

    if (command.asks) ui.answerNext(true);
    (manager.*command.handler)();
    ui.waitForTasks();

    ASSERT_FALSE(ui.dialogs().empty()) << ui.log();
    const Dialog refusal = ui.dialogs().back();
    EXPECT_EQ(refusal.kind, Kind::error);
    EXPECT_EQ(refusal.title, command.failTitle);
    EXPECT_TRUE(refusal.message.starts_with("unsafe ")) << refusal.message;
    EXPECT_NE(refusal.message.find(" " + planted + ": " + plant.reason), std::string::npos)
        << refusal.message;
    EXPECT_NE(refusal.message.find("(owner "), std::string::npos) << refusal.message;
    EXPECT_NE(refusal.message.find(", mode 0"), std::string::npos) << refusal.message;
    EXPECT_EQ(ui.logLines().back(), error(refusal.message));
    EXPECT_EQ(refusal.message.find("secret"), std::string::npos) << "quotes the file a link led to";

    EXPECT_TRUE(fakes.calls().empty()) << "a program ran";
    EXPECT_EQ(snapshot(), before) << "something under the working directory changed";
    EXPECT_EQ(hostsFileContent(), hostsBefore);
    EXPECT_FALSE(ui.busyShown());
}

INSTANTIATE_TEST_SUITE_P(Commands, PlantedTest,
                         ::testing::Combine(::testing::ValuesIn(kPlants), ::testing::ValuesIn(kCommands)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

// `sudo velun ...` (or pkexec) in the user's own folder: root trusts what that
// user owns, and only then.
struct OnBehalfCase {
    const char* name;
    const char* variable;  // nullptr: run by root on no one's behalf
    const char* value;
    bool runs;
};
void PrintTo(const OnBehalfCase& row, std::ostream* os) { *os << row.name; }

class OnBehalfTest : public SharedDirectoryTest, public ::testing::WithParamInterface<OnBehalfCase> {};

TEST_P(OnBehalfTest, TrustsTheUserRootActsFor) {
    const auto& c = GetParam();
    installed("1.4");
    for (const std::string& path : {workDir(), installDir(), paths().record})
        giveAway(path, fs::is_directory(path) ? 0755 : 0644);
    if (c.variable != nullptr) ::setenv(c.variable, c.value, 1);

    manager.handleStart();
    ui.waitForTasks();

    if (c.runs) {
        EXPECT_FALSE(fakes.callsTo("docker").empty()) << ui.log();
        EXPECT_EQ(ui.dialogs().front(),
                  (Dialog{Kind::info, "Success", "VELUN containers have been started successfully!"}));
    } else {
        EXPECT_TRUE(fakes.calls().empty());
        EXPECT_EQ(ui.dialogs().back().title, "Start Failed");
        EXPECT_TRUE(ui.dialogs().back().message.starts_with("unsafe working directory " + workDir() + ": "))
            << ui.dialogs().back().message;
    }
}

INSTANTIATE_TEST_SUITE_P(Users, OnBehalfTest,
                         ::testing::Values(OnBehalfCase{"Sudo", "SUDO_UID", "65534", true},
                                           OnBehalfCase{"Pkexec", "PKEXEC_UID", "65534", true},
                                           OnBehalfCase{"SudoForSomeoneElse", "SUDO_UID", "1234", false},
                                           OnBehalfCase{"SudoUidNotANumber", "SUDO_UID", "65534x", false},
                                           OnBehalfCase{"NoOne", nullptr, nullptr, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace workflow_tests
