// The history of what ran as the operator reads it: `velun history` (its
// lines and its JSON), the window's History list, and the status page's line
// about the last backup. Times are shown in UTC, as the history keeps them.
#pragma once

#include <string>
#include <vector>

#include "internal/config/run_history.hpp"

namespace workflows {

using internal::config::RunRecord;

// "2027-01-03 17:20:05 UTC".
std::string shownTime(std::int64_t seconds);
// "<1 s", "45 s", "3 min 5 s", "2 h 4 min".
std::string durationText(std::int64_t seconds);
// "512 B", "3.4 KiB", "117.7 MiB", "2.1 GiB".
std::string sizeText(std::uint64_t bytes);

// One run on one line: "2027-01-03 17:20:05 UTC  backup  succeeded  1 min 40 s  117.7 MiB".
std::string runLine(const RunRecord& record);
// The error's lines, escaped, each indented by four spaces; empty without an error.
std::string runErrorLines(const RunRecord& record);

// Every run, oldest first, each line with its error's lines below it; a line
// saying there is none yet for an empty history.
std::string runHistoryText(const std::vector<RunRecord>& records);
// The same as one JSON array: what, start, end, seconds, outcome, and where
// known archiveBytes, checked and error.
std::string runHistoryJson(const std::vector<RunRecord>& records);

// "Last backup: 2027-01-03 17:20 UTC, checked" for the newest backup that
// succeeded (", checked" only when it was read back whole), or what went
// wrong with the newest one and when the last good one was; empty when the
// history holds no backup.
std::string lastBackupLine(const std::vector<RunRecord>& records);

}  // namespace workflows
