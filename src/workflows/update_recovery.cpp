// What an update killed part-way leaves behind, put right by the next update
// before it stops, deletes or moves anything: rolled back while the download
// may be incomplete, finished once the new files were complete.
#include "internal/backup/rollback_journal.hpp"
#include "internal/common/paths.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

using internal::common::fail;
using internal::config::UpdateStage;

Config Manager::updatedRecord(const Config& previous, const std::string& newInstallDir) {
    Config next = previous;
    next.InstallDir = newInstallDir;
    next.Version = kLatestVersion;
    return next;
}

Result<std::optional<Config>> Manager::recoverInterruptedUpdate(const std::string& workDir) {
    auto journal = internal::config::LoadUpdateJournal(workDir);
    if (!journal) return std::unexpected(journal.error());
    if (!*journal) return std::nullopt;

    const Config& previous = (*journal)->Previous;
    const std::string& installDir = previous.InstallDir;
    const std::string backupDir = installDir + kBackupSuffix;
    if (auto allowed = checkInstallationPath(installDir); !allowed) return std::unexpected(allowed.error());
    // The journal may name an installation elsewhere than the one just checked.
    if (auto trusted = checkTrustedInstallationDirectory(installDir); !trusted)
        return std::unexpected(trusted.error());

    std::optional<Config> saved;
    const UpdateStage stage = (*journal)->Stage;
    switch (stage) {
        case UpdateStage::Backup:
            // Killed around the rename: the installation is at one of the two names.
            if (!pathPresent(installDir)) {
                if (!pathPresent(backupDir))
                    return fail("neither " + installDir + " nor " + backupDir + " exists");
                if (auto back = renamePath(backupDir, installDir); !back)
                    return std::unexpected(back.error());
                logWarning("An earlier update was interrupted; its installation is back at: " + installDir);
            }
            break;
        case UpdateStage::Download:
            // Already put back, when an earlier recovery was itself interrupted.
            if (!pathPresent(backupDir)) break;
            logWarning("An earlier update was interrupted; restoring the previous installation from: " +
                       backupDir);
            if (auto restored = restoreBackup(installDir, backupDir); !restored)
                return std::unexpected(restored.error());
            else if (*restored)
                logWarning("Incomplete download moved aside to: " + **restored);
            break;
        case UpdateStage::Staged:
        case UpdateStage::StagedKeep:
        case UpdateStage::Finish:
        case UpdateStage::Keep: {
            // Where the download went: the installation directory of this working directory.
            const std::string newDir =
                internal::common::joinPath(workDir, internal::downloader::kInstallDirName);
            const bool staged = stage == UpdateStage::Staged || stage == UpdateStage::StagedKeep;
            if (staged && pathPresent(newDir + kStagingSuffix)) {
                // Killed before the staged files were moved into place: they are complete.
                auto placed = placeStagedFiles(newDir);
                if (!placed) return std::unexpected(placed.error());
                if (*placed) logWarning("The directory in the way was moved aside to: " + **placed);
            } else if (staged && !pathPresent(newDir)) {
                // Neither staged nor placed: nothing new to finish, so the previous installation goes back.
                if (!pathPresent(backupDir))
                    return fail("neither " + newDir + " nor " + backupDir + " exists");
                logWarning("An earlier update was interrupted; restoring the previous installation from: " +
                           backupDir);
                if (auto back = renamePath(backupDir, installDir); !back)
                    return std::unexpected(back.error());
                break;
            }
            const Config next = updatedRecord(previous, newDir);
            if (auto written = internal::config::SaveConfig(workDir, next); !written)
                return std::unexpected(written.error());
            saved = next;
            logWarning("An earlier update was interrupted after its download; it is finished now");
            // Its backup still holds environment files that never reached the new installation.
            if (stage == UpdateStage::Keep || stage == UpdateStage::StagedKeep) {
                auto kept = keepBackupAside(backupDir);
                if (!kept) return std::unexpected(kept.error());
            }
            break;
        }
    }
    if (auto removed = internal::config::RemoveUpdateJournal(workDir); !removed)
        return std::unexpected(removed.error());
    return saved;
}

Result<Config> Manager::recordAfterRecovery(const std::string& workDir, const Config& loaded,
                                            const std::string& failedTitle) {
    auto rollback = internal::backup::LoadRollbackJournal(workDir);
    if (!rollback)
        return failStep(failedTitle,
                        "Could not read the note of an interrupted rollback: " + rollback.error().message(),
                        "Could not read the note of an interrupted rollback: " + rollback.error().message());
    if (*rollback)
        return failStep(failedTitle,
                        "An earlier rollback was interrupted at " +
                            internal::backup::rollbackStageText(**rollback) +
                            "; run the rollback again to finish it",
                        "An earlier rollback was interrupted, and the platform is between two releases.\n\n"
                        "Run the rollback again ('velun rollback', or Roll Back) to finish it first.");
    return recordAfterUpdateRecovery(workDir, loaded, failedTitle);
}

Result<Config> Manager::recordAfterUpdateRecovery(const std::string& workDir, const Config& loaded,
                                                  const std::string& failedTitle) {
    auto recovered = recoverInterruptedUpdate(workDir);
    if (!recovered) {
        return failStep(failedTitle,
                        "Could not recover the interrupted update: " + recovered.error().message(),
                        "Could not recover an interrupted update: " + recovered.error().message());
    }
    if (*recovered) setCfg(**recovered);
    return recovered->value_or(loaded);
}

Result<void> Manager::keepBackupAside(const std::string& backupDir) {
    if (!pathPresent(backupDir)) return {};
    const std::string kept = freeAsideName(backupDir, ".kept");
    if (auto moved = renamePath(backupDir, kept); !moved) return std::unexpected(moved.error());
    logWarning("The previous installation of an unfinished update is kept in: " + kept);
    return {};
}

void Manager::retireInterruptedUpdate(const std::string& workDir) {
    // The rollback's journal says only how far it came: the release directories it swaps stay where they are.
    if (auto removed = internal::backup::RemoveRollbackJournal(workDir); !removed)
        logWarning(removed.error().message());
    auto journal = internal::config::LoadUpdateJournal(workDir);
    if (!journal || !*journal) return;  // an unreadable journal stays for the update to report
    const UpdateStage stage = (*journal)->Stage;
    // Only these stages leave the backup as the one good copy.
    if (stage == UpdateStage::Download || stage == UpdateStage::Keep || stage == UpdateStage::Staged ||
        stage == UpdateStage::StagedKeep) {
        const std::string& installDir = (*journal)->Previous.InstallDir;
        auto kept = checkInstallationPath(installDir);
        if (kept) kept = checkTrustedInstallationDirectory(installDir);
        if (kept) kept = keepBackupAside(installDir + kBackupSuffix);
        if (!kept) {
            logWarning("Failed to keep the backup of an unfinished update: " + kept.error().message());
            return;
        }
    }
    internal::config::RemoveUpdateJournal(workDir);
}

}  // namespace workflows
