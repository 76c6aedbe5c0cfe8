// The update workflow: stop, keep the current files as a backup, download the
// newest ones, carry the operator's environment files over, start again. A
// failed download puts the backup back under its own name; a journal beside the
// record lets the next update roll back or finish one that was killed.
#include "workflows/update_workflow.hpp"

#include <sys/stat.h>

#include "internal/common/paths.hpp"
#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

namespace {

constexpr const char* kFailedTitle = "Update Failed";
constexpr mode_t kWorkDirMode = 0755;

}  // namespace

void Manager::handleUpdate() {
    clearLog();
    logInfo("Updating VELUN...");
    auto record = requireInstalled("VELUN is not installed. Please click 'Install VELUN' first.");
    if (!record) return finish(std::unexpected(record.error()));
    ui_.confirm("Confirm Update",
                "This will update VELUN from version " + record->Version +
                    " to the latest version.\n\nYour configuration and data will be preserved.\n\nContinue?",
                [this](bool yes) {
                    if (yes) return performUpdate();
                    logInfo("Update cancelled by user");
                    finish(std::unexpected(declined("Update cancelled by user")));
                });
}

void Manager::performUpdate() {
    auto started = [this]() -> Result<void> {
        auto record = requireInstalled("VELUN is not installed. Please click 'Install VELUN' first.");
        if (!record) return std::unexpected(record.error());
        // Taken once, so the lock, the download and the record are in the same place.
        const Settings settings = this->settings();
        if (auto trusted = placesTrusted(settings.workDir, record->InstallDir, kFailedTitle); !trusted)
            return trusted;
        // The lock and the update's journal live there; the download would make it anyway.
        // Should it fail, writing the journal reports why.
        [[maybe_unused]] auto made = makeDirectories(settings.workDir, kWorkDirMode);
        auto lock = lockWorkingDirectory(settings.workDir, kFailedTitle);
        if (!lock) return std::unexpected(lock.error());
        runLongTask("Updating VELUN", "Please wait...",
                    holdingLock(*lock, [this, record = *record, settings] {
                        return UpdateWorkflow(*this, record, settings).execute();
                    }));
        return {};
    }();
    if (!started) finish(started);
}

UpdateWorkflow::UpdateWorkflow(Manager& manager, Config loaded, Settings settings)
    : Workflow(manager),
      loaded_(std::move(loaded)),
      settings_(std::move(settings)),
      context_(useRecordedDockerContext(loaded_)) {}

Result<void> UpdateWorkflow::execute() {
    auto record = recover();
    if (!record) return std::unexpected(record.error());
    record_ = std::move(*record);
    backupDir_ = record_.InstallDir + kBackupSuffix;
    if (auto stopped = stopContainers(); !stopped) return stopped;
    if (auto kept = backUp(); !kept) return kept;
    auto newDir = download();
    if (!newDir) return std::unexpected(newDir.error());
    const bool allRestored = restoreEnvironmentFiles(*newDir);
    const Config updated = saveRecord(*newDir, allRestored);
    if (auto started = startNewVersion(updated); !started) return started;
    updateHostsBlock(updated);
    auto ready = manager_.waitUntilReady(updated, settings_.waitTimeoutSeconds,
                                         [this, allRestored] { announce(allRestored); });
    manager_.showClosingStatus();
    return ready;
}

Result<Config> UpdateWorkflow::recover() {
    // An update killed part-way left the operator's files in its backup; that
    // backup must be put right before anything below stops, deletes or moves.
    auto record = manager_.recordAfterRecovery(settings_.workDir, loaded_, kFailedTitle);
    if (!record) return record;
    if (auto present = requireInstallationDirectory(record->InstallDir); !present)
        return manager_.failStep(kFailedTitle, "Update failed: " + present.error().message(),
                                 "Could not update VELUN: " + present.error().message());
    return record;
}

Result<void> UpdateWorkflow::stopContainers() {
    // A stack keeps running: the deploy after the download rolls its services over.
    if (isStackInstallation(record_)) {
        manager_.logInfo("Keeping stack running: its services roll over to the new version");
        return {};
    }
    manager_.logInfo("Stopping containers...");
    if (auto stopped = internal::docker::StopContainers(record_.InstallDir, context_, settings_.verbose);
        !stopped)
        return manager_.failStep(kFailedTitle, "Failed to stop containers: " + stopped.error().message(),
                                 "Could not stop containers before update");
    manager_.logSuccess("Containers stopped");
    return {};
}

Result<void> UpdateWorkflow::backUp() {
    using internal::config::UpdateStage;
    const std::string& workDir = settings_.workDir;
    manager_.logInfo("Creating backup at: " + backupDir_);
    // The backup step deletes and renames by the recorded path; an edited
    // record must not turn that on some other directory. The journal goes first,
    // so a kill from here on is recognised by the next update.
    auto backupFailed = [&](const Error& error) {
        return manager_.failStep(kFailedTitle, "Failed to backup installation: " + error.message(),
                                 "Could not backup current installation");
    };
    if (auto allowed = checkInstallationPath(record_.InstallDir); !allowed)
        return backupFailed(allowed.error());
    if (auto noted = internal::config::SaveUpdateJournal(workDir, {UpdateStage::Backup, record_}); !noted)
        return backupFailed(noted.error());
    if (auto removed = removeAll(backupDir_); !removed)
        manager_.logWarning("Failed to remove old backup: " + removed.error().message());
    if (auto moved = renamePath(record_.InstallDir, backupDir_); !moved) {
        internal::config::RemoveUpdateJournal(workDir);
        return backupFailed(moved.error());
    }
    if (auto noted = internal::config::SaveUpdateJournal(workDir, {UpdateStage::Download, record_}); !noted) {
        // Without the journal a kill during the download could not be told apart: go back.
        if (restoreBackup(record_.InstallDir, backupDir_)) internal::config::RemoveUpdateJournal(workDir);
        return backupFailed(noted.error());
    }
    manager_.logSuccess("Backup created");
    return {};
}

Result<std::string> UpdateWorkflow::download() {
    const std::string& workDir = settings_.workDir;
    manager_.logInfo("Downloading latest version...");
    auto newDir = internal::downloader::DownloadLatest(workDir, settings_.verbose);
    if (newDir) {
        manager_.logSuccess("Downloaded latest version");
        return newDir;
    }
    manager_.logError("Download failed: " + newDir.error().message());
    if (auto restored = restoreBackup(record_.InstallDir, backupDir_); !restored) {
        // The journal stays: the next update puts the previous installation back.
        manager_.logError("Could not move the previous installation back (" + restored.error().message() +
                          "); it is now at: " + backupDir_);
    } else {
        internal::config::RemoveUpdateJournal(workDir);
        if (*restored) manager_.logWarning("Incomplete download moved aside to: " + **restored);
    }
    manager_.showError(kFailedTitle, "Could not download update: " + newDir.error().message());
    return std::unexpected(newDir.error());
}

bool UpdateWorkflow::restoreEnvironmentFiles(const std::string& newDir) {
    manager_.logInfo("Restoring environment files...");
    bool allRestored = true;
    for (const std::string name : {".env", "velun.env"}) {
        const std::string kept = internal::common::joinPath(backupDir_, name);
        // A kept link that leads nowhere is reported as not restored, not passed over.
        if (!pathPresent(kept)) continue;
        if (auto copied = copyFile(kept, internal::common::joinPath(newDir, name)); copied) {
            manager_.logSuccess("Restored " + name + " file");
        } else {
            allRestored = false;
            manager_.logWarning("Failed to restore " + name + ": " + copied.error().message());
        }
    }
    return allRestored;
}

Config UpdateWorkflow::saveRecord(const std::string& newDir, bool allRestored) {
    using internal::config::UpdateStage;
    const std::string& workDir = settings_.workDir;
    const Config updated = Manager::updatedRecord(record_, newDir);
    // From here the new files are complete. A backup holding environment files
    // that did not arrive must outlive the next update, so its journal stays.
    const UpdateStage reached = allRestored ? UpdateStage::Finish : UpdateStage::Keep;
    const bool noted = static_cast<bool>(internal::config::SaveUpdateJournal(workDir, {reached, record_}));
    manager_.setCfg(updated);
    if (auto saved = internal::config::SaveConfig(workDir, updated); !saved)
        manager_.logError("Failed to save config: " + saved.error().message());
    else if (noted && reached == UpdateStage::Finish)
        internal::config::RemoveUpdateJournal(workDir);
    return updated;
}

Result<void> UpdateWorkflow::startNewVersion(const Config& updated) {
    manager_.logInfo("Starting containers with new version...");
    auto started = isStackInstallation(updated)
                       ? manager_.deployStack(updated.InstallDir, settings_.verbose, true)
                       : internal::docker::StartContainers(updated.InstallDir, context_, settings_.verbose);
    if (!started)
        return manager_.failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                                 "Could not start containers after update");
    manager_.logSuccess("Containers started successfully");
    return {};
}

void UpdateWorkflow::updateHostsBlock(const Config& updated) {
    manager_.logInfo("Updating hosts file...");
    if (auto hosts = manager_.updateHostsBlock(updated.BaseURL, updated.IPAddress, settings_.verbose); hosts)
        manager_.logSuccess("Hosts file updated");
    else
        manager_.logWarning("Failed to update hosts file: " + hosts.error().message());
}

void UpdateWorkflow::announce(bool allRestored) {
    const std::string& oldVersion = record_.Version;
    manager_.logSuccess(std::string(kSparkle) + " VELUN updated successfully from " + oldVersion + " to " +
                        kLatestVersion + "!");
    // Said only when it is true; otherwise where the operator finds the files.
    const std::string outcome = allRestored
                                    ? "Your configuration and data have been preserved."
                                    : "Some environment files could not be restored; the previous ones "
                                      "are kept in: " +
                                          backupDir_;
    manager_.showInfo("Update Complete",
                      "VELUN has been updated successfully!\n\nOld version: " + oldVersion +
                          "\nNew version: " + kLatestVersion + "\n\n" + outcome);
}

}  // namespace workflows
