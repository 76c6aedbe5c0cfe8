// The journal an update keeps beside the installation record (.velun-update.json) while the
// previous installation in its backup directory is the only complete copy of
// the operator's files, so that an update killed at any point can be rolled
// back or finished by the next one.
#pragma once

#include <optional>
#include <string>

#include "internal/config/config.hpp"

namespace internal::config {

inline constexpr const char* kUpdateJournalFileName = ".velun-update.json";

// How far the interrupted update had come.
enum class UpdateStage {
    Backup,    // about to replace the old backup with the installation directory
    Download,  // the backup holds the previous installation; the download may be partial
    Finish,    // the new files are complete with the environment files carried over
    Keep,      // as Finish, but the backup holds environment files that were not carried over
    // The backup holds the previous installation; the new files, complete with
    // the environment files, are staged beside the new installation directory
    // (or already renamed into it).
    Staged,
    StagedKeep,  // as Staged, but the backup holds environment files that were not carried over
};

struct UpdateJournal {
    UpdateStage Stage = UpdateStage::Backup;
    Config Previous;  // the installation the update started from

    bool operator==(const UpdateJournal&) const = default;
};

// Writes <workDir>/.velun-update.json atomically, as this process's own file
// (0644 less the umask) whatever was there. Fails with "failed to write update note: <cause>".
Result<void> SaveUpdateJournal(const std::string& workDir, const UpdateJournal& journal);

// Reads <workDir>/.velun-update.json, by the record's reading rules, never
// through a symbolic link; nothing when there is none. Fails with "failed to
// read update note: <cause>", or with "failed to read update note: <path> is not an
// update note" for text that is no journal (its content is never quoted).
Result<std::optional<UpdateJournal>> LoadUpdateJournal(const std::string& workDir);

// Deletes the journal and flushes the directory; a missing journal is fine.
// Fails with "failed to remove update note: <cause>".
Result<void> RemoveUpdateJournal(const std::string& workDir);

}  // namespace internal::config
