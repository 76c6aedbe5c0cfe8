// The journal a rollback keeps in the working directory (.velun-rollback.json)
// from the moment its snapshot is verified until the previous release runs
// again: a rollback killed at any point leaves it, and the next one finishes
// the same rollback from where it stopped.
#pragma once

#include <optional>
#include <string>

#include "internal/backup/progress_journal.hpp"

namespace internal::backup {

inline constexpr const char* kRollbackJournalFileName = ".velun-rollback.json";

enum class RollbackStage {
    Volumes,  // the platform is stopped and its volumes refilled from `archive` ("" when no snapshot)
    Files,    // the volumes are back; the release directories are being swapped
    Start,    // the previous release's files are in place; its images and the start are next
};

using RollbackJournal = ProgressJournal<RollbackStage>;  // `archive`: the update's snapshot

// Written atomically as this process's own file.
Result<void> SaveRollbackJournal(const std::string& workDir, const RollbackJournal& journal);
// Nothing when there is none; a file that is no journal fails.
Result<std::optional<RollbackJournal>> LoadRollbackJournal(const std::string& workDir);
Result<void> RemoveRollbackJournal(const std::string& workDir);

// How far it came, for a log line or a report: "volume velun_data (half-restored)".
std::string rollbackStageText(const RollbackJournal& journal);

}  // namespace internal::backup
