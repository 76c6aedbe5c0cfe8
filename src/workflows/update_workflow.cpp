// The update workflow: stop, keep the current files as a backup, download the
// newest ones, carry the operator's environment files over, start again. A
// failed download puts the backup back under its own name; a note beside the
// record lets the next update roll back or finish one that was killed.
#include <sys/stat.h>

#include <filesystem>

#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

namespace {

constexpr const char* kFailedTitle = "Update Failed";
constexpr mode_t kWorkDirMode = 0755;

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string childPath(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace

void Manager::handleUpdate() {
    clearLog();
    logInfo("Updating VELUN...");
    auto record = requireInstalled("VELUN is not installed. Please click 'Install VELUN' first.");
    if (!record) return;
    ui_.confirm("Confirm Update",
                "This will update VELUN from version " + record->Version +
                    " to the latest version.\n\nYour configuration and data will be preserved.\n\nContinue?",
                [this](bool yes) {
                    if (yes)
                        performUpdate();
                    else
                        logInfo("Update cancelled by user");
                });
}

void Manager::performUpdate() {
    auto record = requireInstalled("VELUN is not installed. Please click 'Install VELUN' first.");
    if (!record) return;
    // Taken once, so the lock, the download and the record are in the same place.
    const Settings settings = this->settings();
    if (!placesTrusted(settings.workDir, record->InstallDir, kFailedTitle)) return;
    // The lock and the update's note live there; the download would make it anyway.
    // Should it fail, writing the note reports why.
    [[maybe_unused]] auto made = makeDirectories(settings.workDir, kWorkDirMode);
    auto lock = lockWorkingDirectory(settings.workDir, kFailedTitle);
    if (!lock) return;
    runLongTask("Updating VELUN", "Please wait...",
                holdingLock(lock, [this, record = *record, settings] { runUpdateTask(record, settings); }));
}

void Manager::runUpdateTask(const Config& loaded, const Settings& settings) {
    using internal::config::UpdateStage;
    const std::string& workDirNow = settings.workDir;
    const bool verbose = settings.verbose;
    const DockerContext context = useRecordedDockerContext(loaded);

    // An update killed part-way left the operator's files in its backup; that
    // backup must be put right before anything below stops, deletes or moves.
    const auto recovered = recordAfterRecovery(workDirNow, loaded, kFailedTitle);
    if (!recovered) return;
    const Config& record = *recovered;
    const std::string oldVersion = record.Version;
    if (auto present = requireInstallationDirectory(record.InstallDir); !present) {
        failStep(kFailedTitle, "Update failed: " + present.error().message(),
                 "Could not update VELUN: " + present.error().message());
        return;
    }

    // A stack keeps running: the deploy after the download rolls its services over.
    if (isSwarmInstallation(record)) {
        logInfo("Keeping stack running: its services roll over to the new version");
    } else {
        logInfo("Stopping containers...");
        if (auto stopped = internal::docker::StopContainers(record.InstallDir, context, verbose); !stopped) {
            failStep(kFailedTitle, "Failed to stop containers: " + stopped.error().message(),
                     "Could not stop containers before update");
            return;
        }
        logSuccess("Containers stopped");
    }

    const std::string backupDir = record.InstallDir + kBackupSuffix;
    logInfo("Creating backup at: " + backupDir);
    // The backup step deletes and renames by the recorded path; an edited
    // record must not turn that on some other directory. The note goes first,
    // so a kill from here on is recognised by the next update.
    auto backupFailed = [&](const Error& error) {
        failStep(kFailedTitle, "Failed to backup installation: " + error.message(),
                 "Could not backup current installation");
    };
    if (auto allowed = checkInstallationPath(record.InstallDir); !allowed) return backupFailed(allowed.error());
    if (auto noted = internal::config::SaveUpdateJournal(workDirNow, {UpdateStage::Backup, record}); !noted)
        return backupFailed(noted.error());
    if (auto removed = removeAll(backupDir); !removed)
        logWarning("Failed to remove old backup: " + removed.error().message());
    if (auto moved = renamePath(record.InstallDir, backupDir); !moved) {
        internal::config::RemoveUpdateJournal(workDirNow);
        return backupFailed(moved.error());
    }
    if (auto noted = internal::config::SaveUpdateJournal(workDirNow, {UpdateStage::Download, record}); !noted) {
        // Without the note a kill during the download could not be told apart: go back.
        if (restoreBackup(record.InstallDir, backupDir)) internal::config::RemoveUpdateJournal(workDirNow);
        return backupFailed(noted.error());
    }
    logSuccess("Backup created");

    logInfo("Downloading latest version...");
    auto newDir = internal::downloader::DownloadLatest(workDirNow, verbose);
    if (!newDir) {
        logError("Download failed: " + newDir.error().message());
        if (auto restored = restoreBackup(record.InstallDir, backupDir); !restored) {
            // The note stays: the next update puts the previous installation back.
            logError("Could not move the previous installation back (" + restored.error().message() +
                     "); it is now at: " + backupDir);
        } else {
            internal::config::RemoveUpdateJournal(workDirNow);
            if (*restored) logWarning("Incomplete download moved aside to: " + **restored);
        }
        showError(kFailedTitle, "Could not download update: " + newDir.error().message());
        return;
    }
    logSuccess("Downloaded latest version");

    logInfo("Restoring environment files...");
    bool allRestored = true;
    for (const std::string name : {".env", "velun.env"}) {
        const std::string kept = childPath(backupDir, name);
        if (!pathExists(kept)) continue;
        if (auto copied = copyFile(kept, childPath(*newDir, name)); copied) {
            logSuccess("Restored " + name + " file");
        } else {
            allRestored = false;
            logWarning("Failed to restore " + name + ": " + copied.error().message());
        }
    }

    const Config updated = updatedRecord(record, *newDir);
    // From here the new files are complete. A backup holding environment files
    // that did not arrive must outlive the next update, so its note stays.
    const UpdateStage reached = allRestored ? UpdateStage::Finish : UpdateStage::Keep;
    const bool noted = static_cast<bool>(internal::config::SaveUpdateJournal(workDirNow, {reached, record}));
    setCfg(updated);
    if (auto saved = internal::config::SaveConfig(workDirNow, updated); !saved)
        logError("Failed to save config: " + saved.error().message());
    else if (noted && reached == UpdateStage::Finish)
        internal::config::RemoveUpdateJournal(workDirNow);

    logInfo("Starting containers with new version...");
    auto started = isSwarmInstallation(updated)
                       ? deployStack(*newDir, verbose, true)
                       : internal::docker::StartContainers(*newDir, context, verbose);
    if (!started) {
        failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                 "Could not start containers after update");
        return;
    }
    logSuccess("Containers started successfully");

    logInfo("Updating hosts file...");
    if (auto hosts = updateHostsBlock(updated.BaseURL, updated.IPAddress, verbose); hosts)
        logSuccess("Hosts file updated");
    else
        logWarning("Failed to update hosts file: " + hosts.error().message());

    logSuccess(std::string(kSparkle) + " VELUN updated successfully from " + oldVersion + " to " +
               kLatestVersion + "!");
    // Said only when it is true; otherwise where the operator finds the files.
    const std::string outcome = allRestored ? "Your configuration and data have been preserved."
                                            : "Some environment files could not be restored; the previous ones "
                                              "are kept in: " + backupDir;
    showInfo("Update Complete", "VELUN has been updated successfully!\n\nOld version: " + oldVersion +
                                    "\nNew version: " + kLatestVersion + "\n\n" + outcome);
    showClosingStatus();
}

}  // namespace workflows
