// The restore's and the rollback's journals: what is saved reads back, and a
// file that is no journal of the kind asked for is refused without being quoted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "internal/backup/restore_journal.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "support/temp_dir.hpp"

namespace backup_tests {
namespace {

using internal::backup::RestoreJournal;
using internal::backup::RestoreStage;
using internal::backup::RollbackJournal;
using internal::backup::RollbackStage;

TEST(ProgressJournal, SavedJournalsReadBackAndRemovalLeavesNone) {
    test_support::TempDir work;
    const RestoreJournal restore{.stage = RestoreStage::Volumes,
                                 .archive = "/backups/a.tar.zst",
                                 .volume = "velun_postgres_data",
                                 .restoredVolumes = {"velun_clamav_db"}};
    const RollbackJournal rollback{.stage = RollbackStage::Files,
                                   .archive = "/w/.velun-snapshots/velun-backup-20270101-000000.tar.zst",
                                   .volume = {},
                                   .restoredVolumes = {"velun_clamav_db", "velun_postgres_data"}};
    ASSERT_TRUE(internal::backup::SaveRestoreJournal(work.str(), restore));
    ASSERT_TRUE(internal::backup::SaveRollbackJournal(work.str(), rollback));
    auto restoreRead = internal::backup::LoadRestoreJournal(work.str());
    auto rollbackRead = internal::backup::LoadRollbackJournal(work.str());
    ASSERT_TRUE(restoreRead && *restoreRead);
    ASSERT_TRUE(rollbackRead && *rollbackRead);
    EXPECT_EQ(**restoreRead, restore);
    EXPECT_EQ(**rollbackRead, rollback);

    ASSERT_TRUE(internal::backup::RemoveRollbackJournal(work.str()));
    ASSERT_TRUE(internal::backup::RemoveRollbackJournal(work.str())) << "a missing journal is fine";
    rollbackRead = internal::backup::LoadRollbackJournal(work.str());
    ASSERT_TRUE(rollbackRead);
    EXPECT_FALSE(*rollbackRead);
    // Each kind has its own file: the other stays.
    restoreRead = internal::backup::LoadRestoreJournal(work.str());
    ASSERT_TRUE(restoreRead && *restoreRead);
}

TEST(ProgressJournal, TextThatIsNoJournalFailsUnquoted) {
    test_support::TempDir work;
    std::string manyVolumes = R"({"stage":0,"archive":"","volume":"","restored_volumes":[)";
    for (int i = 0; i < 300; ++i) manyVolumes += std::string(i ? "," : "") + "\"v" + std::to_string(i) + "\"";
    manyVolumes += "]}";
    const std::string oversized =
        R"({"stage":0,"archive":")" + std::string(70 * 1024, 'a') + R"(","volume":"","restored_volumes":[]})";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"an array", "[]"},
        {"a stage past the last", R"({"stage":3,"archive":"a","volume":"","restored_volumes":[]})"},
        {"a negative stage", R"({"stage":-1,"archive":"a","volume":"","restored_volumes":[]})"},
        {"a stage that is text", R"({"stage":"0","archive":"a","volume":"","restored_volumes":[]})"},
        {"an archive that is a number", R"({"stage":1,"archive":3,"volume":"","restored_volumes":[]})"},
        {"a volume that is a path", R"({"stage":0,"archive":"a","volume":"../etc","restored_volumes":[]})"},
        {"an option for a volume", R"({"stage":0,"archive":"a","volume":"-f","restored_volumes":[]})"},
        {"a screen escape for a volume",
         "{\"stage\":0,\"archive\":\"a\",\"volume\":\"\\u001b[2J\",\"restored_volumes\":[]}"},
        {"a done volume that is a path",
         R"({"stage":0,"archive":"a","volume":"","restored_volumes":["v/../x"]})"},
        {"a done volume that is a number", R"({"stage":0,"archive":"a","volume":"","restored_volumes":[1]})"},
        {"no list of done volumes", R"({"stage":0,"archive":"a","volume":""})"},
        {"more volumes than a platform has", manyVolumes},
        {"over the size cap", oversized},
    };
    for (const Case& c : cases) {
        test_support::writeFile(work / ".velun-rollback.json", c.text);
        auto loaded = internal::backup::LoadRollbackJournal(work.str());
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().message().find("\x1b"), std::string::npos) << c.what;
        EXPECT_NE(loaded.error().message().find("rollback note"), std::string::npos)
            << loaded.error().message();
    }
    // The same rules for the restore's, whose stages end one further.
    test_support::writeFile(work / ".velun-restore.json",
                            R"({"stage":3,"archive":"a","volume":"","restored_volumes":[]})");
    EXPECT_FALSE(internal::backup::LoadRestoreJournal(work.str()));
    test_support::writeFile(work / ".velun-restore.json",
                            R"({"stage":2,"archive":"a","volume":"","restored_volumes":[]})");
    EXPECT_TRUE(internal::backup::LoadRestoreJournal(work.str()));
}

TEST(ProgressJournal, NeverReadThroughALink) {
    test_support::TempDir work, elsewhere;
    ASSERT_TRUE(internal::backup::SaveRollbackJournal(elsewhere.str(), {.stage = RollbackStage::Start}));
    std::filesystem::create_symlink(elsewhere / ".velun-rollback.json", work / ".velun-rollback.json");
    EXPECT_FALSE(internal::backup::LoadRollbackJournal(work.str()));
}

}  // namespace
}  // namespace backup_tests
