#include "internal/backup/restore_journal.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace backup_tests {
namespace {

using internal::backup::RestoreJournal;
using internal::backup::RestoreStage;

TEST(RestoreJournal, SavedJournalReadsBackAndRemovalLeavesNone) {
    test_support::TempDir work;
    const RestoreJournal journal{.stage = RestoreStage::Volumes,
                                 .archive = "/backups/a.tar.zst",
                                 .volume = "velun_postgres_data",
                                 .restoredVolumes = {"velun_clamav_db"}};
    ASSERT_TRUE(internal::backup::SaveRestoreJournal(work.str(), journal));
    auto loaded = internal::backup::LoadRestoreJournal(work.str());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, journal);
    ASSERT_TRUE(internal::backup::RemoveRestoreJournal(work.str()));
    loaded = internal::backup::LoadRestoreJournal(work.str());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded);
}

TEST(RestoreJournal, TextThatIsNoJournalFails) {
    test_support::TempDir work;
    for (const char* text : {"", "[]", R"({"stage":9,"archive":"a","volume":"","restored_volumes":[]})",
                             R"({"stage":1,"archive":3,"volume":"","restored_volumes":[]})"}) {
        test_support::writeFile(work / ".velun-restore.json", text);
        EXPECT_FALSE(internal::backup::LoadRestoreJournal(work.str())) << text;
    }
}

}  // namespace
}  // namespace backup_tests
