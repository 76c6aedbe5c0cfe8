// The history of what ran (.velun-history.jsonl in the working directory): one
// JSON line per operation, appended as it ends, read back by `velun history`,
// the window's History list and the status summary's last backup. A kill may
// cut the last line short and anyone may have edited the file: the reader
// skips what it cannot read and keeps within a size and a number of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::config {

inline constexpr const char* kRunHistoryFileName = ".velun-history.jsonl";
// The newest records read back; older ones are dropped.
inline constexpr std::size_t kRunHistoryMaxRecords = 1000;
// What is read of the file: its last bytes, up to this many.
inline constexpr std::size_t kRunHistoryMaxBytes = 1024 * 1024;
// A longer line is no record of ours.
inline constexpr std::size_t kRunRecordMaxBytes = 8192;
// An error's text is kept up to this many bytes (cut at a character's start).
inline constexpr std::size_t kRunErrorMaxBytes = 1000;
// Past this size an append rewrites the file with its newest records only,
// as many as fit in half of it.
inline constexpr std::size_t kRunHistoryRotateBytes = 512 * 1024;

// One operation that ran. Times are seconds since the epoch, UTC.
struct RunRecord {
    std::string what;  // "install", "backup", ...: lower-case words
    std::int64_t started = 0;
    std::int64_t ended = 0;
    std::string outcome;                        // "succeeded", "failed", ...: lower-case words
    std::optional<std::uint64_t> archiveBytes;  // the archive a backup wrote
    std::optional<bool> checked;                // whether that archive was read back whole
    std::string error;                          // the failure's text, masked and cut short

    bool operator==(const RunRecord&) const = default;
};

// The record as the one line (line feed included) the file holds; `what` and
// `outcome` must be words (isRunWord), and the error is cut to kRunErrorMaxBytes.
std::string runRecordLine(const RunRecord& record);

// Whether `text` can be a record's `what` or `outcome`: 1 to 40 of lower-case
// letters, digits, spaces, '-' and ':' ("skipped: busy").
bool isRunWord(std::string_view text);

// The records of a history file's text, oldest first: lines that are no
// record of ours (not JSON, a field of the wrong type, a time that is no
// time, a line cut short or too long) are skipped, fields we do not know are
// ignored, and only the newest kRunHistoryMaxRecords are kept.
std::vector<RunRecord> parseRunHistory(std::string_view text);

// Appends `record` to <workDir>/.velun-history.jsonl in one write, creating it
// as this process's own file (0644 less the umask); a line a kill left cut
// short is ended first, and a file past kRunHistoryRotateBytes is replaced
// atomically by its newest records and this one. Never through a symbolic
// link, never into a file the trust check refuses; the working directory
// must exist. Fails with "failed to record the run in the history: <cause>".
common::Result<void> AppendRunRecord(const std::string& workDir, const RunRecord& record);

// The records of <workDir>/.velun-history.jsonl (its last kRunHistoryMaxBytes),
// oldest first; none when there is no file. Never through a symbolic link,
// never from a file the trust check refuses. Fails with "failed to read the
// history: <cause>".
common::Result<std::vector<RunRecord>> LoadRunHistory(const std::string& workDir);

// "2027-01-03T17:20:05Z" for a time in seconds since the epoch, and back
// (nothing for any other text, or a year before 1970).
std::string utcTimestamp(std::int64_t seconds);
std::optional<std::int64_t> parseUtcTimestamp(std::string_view text);

}  // namespace internal::config
