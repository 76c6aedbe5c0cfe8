// The journal a restore keeps beside the record (.velun-restore.json) from the
// first change it makes until the record is written: a restore killed at any
// point leaves it, so the next run knows the installation or a volume may be
// half-way, and the operator is told which.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::backup {

using common::Result;

inline constexpr const char* kRestoreJournalFileName = ".velun-restore.json";

enum class RestoreStage {
    Files,    // the installation directory is being put back
    Volumes,  // the files are back; `volume` (when set) is emptied or half-filled
    Record,   // every volume is back; the record is next
};

struct RestoreJournal {
    RestoreStage stage = RestoreStage::Files;
    std::string archive;  // the archive being restored
    std::string volume;   // the volume being filled, "" between volumes
    std::vector<std::string> restoredVolumes;

    bool operator==(const RestoreJournal&) const = default;
};

// Written atomically as this process's own file.
Result<void> SaveRestoreJournal(const std::string& workDir, const RestoreJournal& journal);
// Nothing when there is none; a file that is no journal fails.
Result<std::optional<RestoreJournal>> LoadRestoreJournal(const std::string& workDir);
Result<void> RemoveRestoreJournal(const std::string& workDir);

}  // namespace internal::backup
