// The update workflow: stop, keep the current files as a backup, download the
// newest ones, carry the operator's environment files over, start again. A
// failed download puts the backup back under its own name.
#include <sys/stat.h>

#include <filesystem>

#include "internal/config/config.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/hosts/hosts.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

namespace {

constexpr const char* kBackupSuffix = ".backup";
constexpr const char* kFailedTitle = "Update Failed";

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
    runLongTask("Updating VELUN", "Please wait...", [this, record = *record] { runUpdateTask(record); });
}

void Manager::runUpdateTask(const Config& record) {
    useRecordedDockerContext(record);
    const std::string oldVersion = record.Version;

    logInfo("Stopping containers...");
    if (auto stopped = internal::docker::StopContainers(record.InstallDir, verbose()); !stopped) {
        logError("Failed to stop containers: " + stopped.error().message());
        showError(kFailedTitle, "Could not stop containers before update");
        return;
    }
    logSuccess("Containers stopped");

    const std::string backupDir = record.InstallDir + kBackupSuffix;
    logInfo("Creating backup at: " + backupDir);
    // The backup step deletes and renames by the recorded path; an edited
    // record must not turn that on some other directory.
    if (auto allowed = checkInstallationPath(record.InstallDir); !allowed) {
        logError("Failed to backup installation: " + allowed.error().message());
        showError(kFailedTitle, "Could not backup current installation");
        return;
    }
    if (auto removed = removeAll(backupDir); !removed)
        logWarning("Failed to remove old backup: " + removed.error().message());
    if (auto moved = renamePath(record.InstallDir, backupDir); !moved) {
        logError("Failed to backup installation: " + moved.error().message());
        showError(kFailedTitle, "Could not backup current installation");
        return;
    }
    logSuccess("Backup created");

    // Read once, so the download and the record land in the same place.
    const std::string workDirNow = workDir();
    logInfo("Downloading latest version...");
    auto newDir = internal::downloader::DownloadLatest(workDirNow, verbose());
    if (!newDir) {
        logError("Download failed: " + newDir.error().message());
        if (auto restored = restoreBackup(record.InstallDir, backupDir); !restored) {
            logError("Could not move the previous installation back (" + restored.error().message() +
                     "); it is now at: " + backupDir);
        } else if (*restored) {
            logWarning("Incomplete download moved aside to: " + **restored);
        }
        showError(kFailedTitle, "Could not download update: " + newDir.error().message());
        return;
    }
    logSuccess("Downloaded latest version");

    logInfo("Restoring environment files...");
    for (const std::string name : {".env", "velun.env"}) {
        const std::string kept = childPath(backupDir, name);
        if (!pathExists(kept)) continue;
        if (auto copied = copyFile(kept, childPath(*newDir, name)); copied)
            logSuccess("Restored " + name + " file");
        else
            logWarning("Failed to restore " + name + ": " + copied.error().message());
    }

    Config updated = record;
    updated.InstallDir = *newDir;
    updated.Version = kLatestVersion;
    setCfg(updated);
    if (auto saved = internal::config::SaveConfig(workDirNow, updated); !saved)
        logError("Failed to save config: " + saved.error().message());

    logInfo("Starting containers with new version...");
    if (auto started = internal::docker::StartContainers(*newDir, verbose()); !started) {
        logError("Failed to start containers: " + started.error().message());
        showError(kFailedTitle, "Could not start containers after update");
        return;
    }
    logSuccess("Containers started successfully");

    logInfo("Updating hosts file...");
    if (auto hosts = internal::hosts::UpdateHosts(updated.BaseURL, updated.IPAddress, verbose()); hosts)
        logSuccess("Hosts file updated");
    else
        logWarning("Failed to update hosts file: " + hosts.error().message());

    ui_.setStatusLine(installedStatusLine(kLatestVersion));
    logSuccess(std::string(kSparkle) + " VELUN updated successfully from " + oldVersion + " to " +
               kLatestVersion + "!");
    showInfo("Update Complete", "VELUN has been updated successfully!\n\nOld version: " + oldVersion +
                                    "\nNew version: " + kLatestVersion +
                                    "\n\nYour configuration and data have been preserved.");
    handleStatus();
}

}  // namespace workflows
