// The rollback's journal, in the file shape it shares with the restore's.
#include "internal/backup/rollback_journal.hpp"

#include "internal/common/printable.hpp"

namespace internal::backup {
namespace {

constexpr JournalKind kRollbackNote{kRollbackJournalFileName, "rollback note",
                                    static_cast<int>(RollbackStage::Start)};

}  // namespace

Result<void> SaveRollbackJournal(const std::string& workDir, const RollbackJournal& journal) {
    return saveProgressJournal(workDir, kRollbackNote, journal);
}

Result<std::optional<RollbackJournal>> LoadRollbackJournal(const std::string& workDir) {
    return loadProgressJournal<RollbackStage>(workDir, kRollbackNote);
}

Result<void> RemoveRollbackJournal(const std::string& workDir) {
    return removeJournalFile(workDir, kRollbackNote);
}

std::string rollbackStageText(const RollbackJournal& journal) {
    switch (journal.stage) {
        case RollbackStage::Volumes:
            return journal.volume.empty()
                       ? "its volumes"
                       : "volume " + common::printable(journal.volume) + " (half-restored)";
        case RollbackStage::Files:
            return "the swap of the release directories";
        case RollbackStage::Start:
            return "the start of the previous release";
    }
    return "an unknown step";
}

}  // namespace internal::backup
