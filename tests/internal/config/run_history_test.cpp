// The history of what ran: records written and read back whole, a history
// someone edited or a kill cut short, the caps and the rotation, and the
// files the reader and writer refuse.
#include "internal/config/run_history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.hpp"

using internal::config::AppendRunRecord;
using internal::config::LoadRunHistory;
using internal::config::parseRunHistory;
using internal::config::parseUtcTimestamp;
using internal::config::RunRecord;
using internal::config::runRecordLine;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

const std::string kGood =
    R"({"what":"backup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"succeeded"})";

RunRecord backupRecord(std::int64_t started) {
    return {.what = "backup",
            .started = started,
            .ended = started + 100,
            .outcome = "succeeded",
            .archiveBytes = 123456789,
            .checked = true,
            .error = {}};
}

TEST(RunHistory, AppendedRecordsAreReadBackOldestFirst) {
    TempDir dir;
    const RunRecord failed{.what = "update",
                           .started = 1798996800,
                           .ended = 1798996805,
                           .outcome = "failed",
                           .archiveBytes = {},
                           .checked = {},
                           .error = "pull failed: \"quoted\"\nsecond line \xc3\xa9"};
    ASSERT_TRUE(AppendRunRecord(dir.str(), backupRecord(1798990000)));
    ASSERT_TRUE(AppendRunRecord(dir.str(), failed));
    auto records = LoadRunHistory(dir.str());
    ASSERT_TRUE(records) << records.error().message();
    EXPECT_EQ(*records, (std::vector<RunRecord>{backupRecord(1798990000), failed}));
}

TEST(RunHistory, NoFileIsAnEmptyHistory) {
    TempDir dir;
    auto records = LoadRunHistory(dir.str());
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
}

TEST(RunHistory, LinesThatAreNoRecordAreSkipped) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"not JSON", "{\"what\":"},
        {"not an object", "[1,2]"},
        {"what missing",
         R"({"start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed"})"},
        {"what not a word",
         R"({"what":"Back\u001bup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed"})"},
        {"no date",
         R"({"what":"backup","start":"2027-02-31T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed"})"},
        {"loose time",
         R"({"what":"backup","start":"2027-01-03 17:20:00","end":"2027-01-03T17:21:40Z","outcome":"failed"})"},
        {"negative size",
         R"({"what":"backup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed","archiveBytes":-1})"},
        {"checked as text",
         R"({"what":"backup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed","checked":"yes"})"},
        {"error not text",
         R"({"what":"backup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed","error":7})"},
        {"too long",
         R"({"what":"backup","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:21:40Z","outcome":"failed","error":")" +
             std::string(9000, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        const auto records = parseRunHistory(kGood + "\n" + c.line + "\n" + kGood + "\n");
        EXPECT_EQ(records.size(), 2u) << c.name;
    }
}

TEST(RunHistory, UnknownFieldsAreIgnoredAndACutOffLastLineIsSkipped) {
    const std::string withMore =
        R"({"what":"skipped: busy","start":"2027-01-03T17:20:00Z","end":"2027-01-03T17:20:00Z","outcome":"failed","offsite":{"ok":false}})";
    const auto records = parseRunHistory(withMore + "\n" + kGood.substr(0, 30));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].what, "skipped: busy");
}

TEST(RunHistory, ARecordAfterALineAKillCutShortIsKept) {
    TempDir dir;
    writeFile(dir / ".velun-history.jsonl", kGood + "\n" + kGood.substr(0, 40));
    ASSERT_TRUE(AppendRunRecord(dir.str(), backupRecord(1798990000)));
    auto records = LoadRunHistory(dir.str());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(records->back(), backupRecord(1798990000));
}

TEST(RunHistory, OnlyTheNewestRecordsAreRead) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += runRecordLine(backupRecord(1798990000 + i));
    const auto records = parseRunHistory(text);
    ASSERT_EQ(records.size(), internal::config::kRunHistoryMaxRecords);
    EXPECT_EQ(records.front().started, 1798990000 + 500);
    EXPECT_EQ(records.back().started, 1798990000 + 1499);
}

TEST(RunHistory, AFileTooLargeIsReadFromItsEnd) {
    TempDir dir;
    std::string text(3 * internal::config::kRunHistoryMaxBytes, 'x');
    text += "\n";
    text += runRecordLine(backupRecord(1798990000));
    writeFile(dir / ".velun-history.jsonl", text);
    auto records = LoadRunHistory(dir.str());
    ASSERT_TRUE(records) << records.error().message();
    EXPECT_EQ(*records, std::vector<RunRecord>{backupRecord(1798990000)});
}

TEST(RunHistory, AppendingPastTheLimitKeepsTheNewestRecords) {
    TempDir dir;
    std::string text;
    int count = 0;
    while (text.size() < internal::config::kRunHistoryRotateBytes)
        text += runRecordLine(backupRecord(1798990000 + count++));
    writeFile(dir / ".velun-history.jsonl", text);
    ASSERT_TRUE(AppendRunRecord(dir.str(), backupRecord(1900000000)));
    const auto size = std::filesystem::file_size(dir / ".velun-history.jsonl");
    EXPECT_LE(size, internal::config::kRunHistoryRotateBytes / 2 + 200);
    auto records = LoadRunHistory(dir.str());
    ASSERT_TRUE(records);
    ASSERT_GT(records->size(), 100u);
    EXPECT_EQ(records->back(), backupRecord(1900000000));
    EXPECT_EQ((*records)[records->size() - 2], backupRecord(1798990000 + count - 1));
}

TEST(RunHistory, AnErrorIsCutAtACharacter) {
    RunRecord record = backupRecord(1798990000);
    record.error.assign(internal::config::kRunErrorMaxBytes - 1, 'a');
    record.error += "\xc3\xa9";
    const auto records = parseRunHistory(runRecordLine(record));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, std::string(internal::config::kRunErrorMaxBytes - 1, 'a'));
}

TEST(RunHistory, RefusesALinkAndAFileOthersMayWrite) {
    TempDir dir;
    const auto path = dir / ".velun-history.jsonl";
    writeFile(dir / "elsewhere", kGood + "\n");
    std::filesystem::create_symlink(dir / "elsewhere", path);
    EXPECT_FALSE(LoadRunHistory(dir.str()));
    EXPECT_FALSE(AppendRunRecord(dir.str(), backupRecord(1798990000)));
    EXPECT_EQ(readFile(dir / "elsewhere"), kGood + "\n");

    std::filesystem::remove(path);
    writeFile(path, kGood + "\n");
    ::chmod(path.c_str(), 0666);
    auto refused = LoadRunHistory(dir.str());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("unsafe history"), std::string::npos)
        << refused.error().message();
    EXPECT_FALSE(AppendRunRecord(dir.str(), backupRecord(1798990000)));
}

TEST(RunHistory, AMissingWorkingDirectoryIsNotCreated) {
    TempDir dir;
    EXPECT_FALSE(AppendRunRecord((dir / "missing").string(), backupRecord(1798990000)));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(RunHistory, TimestampsRoundTrip) {
    EXPECT_EQ(parseUtcTimestamp("2027-01-03T17:20:05Z"), 1798996805);
    EXPECT_EQ(internal::config::utcTimestamp(1798996805), "2027-01-03T17:20:05Z");
    EXPECT_EQ(parseUtcTimestamp("2027-01-03T24:00:00Z"), std::nullopt);
}

}  // namespace
