// The history as the operator reads it: the last backup's line in each state
// the history can be in, the figures' units, and a hostile error escaped.
#include "workflows/run_history_text.hpp"

#include <gtest/gtest.h>

namespace {

using workflows::lastBackupLine;
using workflows::RunRecord;

// 2027-01-03 17:20:00 UTC.
constexpr std::int64_t kNoon = 1798996800;

RunRecord run(const std::string& what, const std::string& outcome, std::int64_t ended,
              std::optional<bool> checked = {}, std::string error = {}) {
    return {.what = what,
            .started = ended - 60,
            .ended = ended,
            .outcome = outcome,
            .archiveBytes = {},
            .checked = checked,
            .error = std::move(error)};
}

TEST(LastBackupLine, SaysTheNewestBackupAndWhatWentWrong) {
    const struct {
        const char* name;
        std::vector<RunRecord> records;
        std::string line;
    } cases[] = {
        {"no backup", {run("start", "succeeded", kNoon)}, ""},
        {"good, not read back", {run("backup", "succeeded", kNoon)}, "Last backup: 2027-01-03 17:20 UTC"},
        {"good and checked",
         {run("backup", "failed", kNoon - 3600, {}, "old"), run("backup", "succeeded", kNoon, true),
          run("stop", "failed", kNoon + 60)},
         "Last backup: 2027-01-03 17:20 UTC, checked"},
        {"failed after a good one",
         {run("backup", "succeeded", kNoon - 86400),
          run("backup", "failed", kNoon, {}, "Backup failed: disk full\nsecond line")},
         "Last backup: failed at 2027-01-03 17:20 UTC (Backup failed: disk full); the last good one: "
         "2027-01-02 17:20 UTC"},
        {"never good, escaped",
         {run("backup", "interrupted", kNoon, {}, "cut \x1b[2J short")},
         "Last backup: interrupted at 2027-01-03 17:20 UTC (cut \\x1b[2J short); none has succeeded yet"},
    };
    for (const auto& c : cases) EXPECT_EQ(lastBackupLine(c.records), c.line) << c.name;
}

TEST(RunHistoryText, FiguresAndErrorsAreShownSafely) {
    RunRecord backup = run("backup", "failed", kNoon + 3725, {}, "first\n\x1b]0;title\x07");
    backup.started = kNoon;
    backup.archiveBytes = 123456789;
    EXPECT_EQ(workflows::runHistoryText({backup}),
              "2027-01-03 17:20:00 UTC  backup          failed       1 h 2 min  117.7 MiB\n"
              "    first\n"
              "    \\x1b]0;title\\x07\n");
    EXPECT_EQ(workflows::durationText(0), "<1 s");
    EXPECT_EQ(workflows::durationText(185), "3 min 5 s");
    EXPECT_EQ(workflows::sizeText(512), "512 B");
    EXPECT_EQ(workflows::sizeText(3ull << 30), "3.0 GiB");
}

}  // namespace
