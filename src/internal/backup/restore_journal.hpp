// The journal a restore keeps beside the record (.velun-restore.json) from the
// first change it makes until the record is written: a restore killed at any
// point leaves it, so the next run knows the installation or a volume may be
// half-way, and the operator is told which.
#pragma once

#include <optional>
#include <string>

#include "internal/backup/progress_journal.hpp"

namespace internal::backup {

inline constexpr const char* kRestoreJournalFileName = ".velun-restore.json";

enum class RestoreStage {
    Files,    // the installation directory is being put back
    Volumes,  // the files are back; `volume` (when set) is emptied or half-filled
    Record,   // every volume is back; the record is next
};

using RestoreJournal = ProgressJournal<RestoreStage>;  // `archive`: the archive being restored

// Written atomically as this process's own file.
Result<void> SaveRestoreJournal(const std::string& workDir, const RestoreJournal& journal);
// Nothing when there is none; a file that is no journal fails.
Result<std::optional<RestoreJournal>> LoadRestoreJournal(const std::string& workDir);
Result<void> RemoveRestoreJournal(const std::string& workDir);

}  // namespace internal::backup
