// The restore's journal, in the file shape it shares with the rollback's.
#include "internal/backup/restore_journal.hpp"

namespace internal::backup {
namespace {

constexpr JournalKind kRestoreNote{kRestoreJournalFileName, "restore note",
                                   static_cast<int>(RestoreStage::Record)};

}  // namespace

Result<void> SaveRestoreJournal(const std::string& workDir, const RestoreJournal& journal) {
    return saveProgressJournal(workDir, kRestoreNote, journal);
}

Result<std::optional<RestoreJournal>> LoadRestoreJournal(const std::string& workDir) {
    return loadProgressJournal<RestoreStage>(workDir, kRestoreNote);
}

Result<void> RemoveRestoreJournal(const std::string& workDir) {
    return removeJournalFile(workDir, kRestoreNote);
}

}  // namespace internal::backup
