// The removal workflow: every step is tried, failures become warnings, and the
// installation always ends up unloaded.
#include "internal/docker/lifecycle.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

void Manager::handleRemove() {
    clearLog();
    logInfo("Removing VELUN installation...");
    if (!requireInstalled("VELUN is not installed.")) return;
    ui_.confirm(
        "Confirm Removal",
        "Are you sure you want to remove the VELUN installation? This will stop all containers and delete "
        "all data.",
        [this](bool yes) {
            if (yes)
                performRemoval();
            else
                logInfo("Removal cancelled by user");
        });
}

void Manager::performRemoval() {
    auto record = requireInstalled("VELUN is not installed.");
    if (!record) return;
    const Settings settings = this->settings();
    if (!placesTrusted(settings.workDir, record->InstallDir, "Removal Failed")) return;
    auto lock = lockWorkingDirectory(settings.workDir, "Removal Failed");
    if (!lock) return;
    runLongTask("Removing VELUN", "Please wait...",
                holdingLock(lock, [this, record = *record, settings] { runRemovalTask(record, settings); }));
}

void Manager::runRemovalTask(const Config& record, const Settings& settings) {
    const DockerContext context = useRecordedDockerContext(record);
    const bool verbose = settings.verbose;

    logInfo("Stopping and removing containers...");
    if (isSwarmInstallation(record)) {
        removeStackAndVolumes(record, context, verbose);
    } else {
        // Compose works in the installation directory: without it, that is the reason to give.
        const auto present = requireInstallationDirectory(record.InstallDir);
        auto stopped =
            present ? internal::docker::StopContainers(record.InstallDir, context, verbose) : present;
        if (!stopped) logWarning("Failed to stop containers: " + stopped.error().message());
        if (auto removed = present ? internal::docker::RemoveContainers(record.InstallDir, verbose) : present;
            removed)
            logSuccess("Containers removed");
        else
            logWarning("Failed to remove containers: " + removed.error().message());

        logInfo("Removing Docker volumes...");
        if (auto volumes = internal::docker::RemoveVelunVolumes(verbose); volumes)
            logSuccess("Docker volumes removed");
        else
            logWarning("Failed to remove volumes: " + volumes.error().message());
    }

    logInfo("Removing hosts file entries...");
    if (auto hosts = removeHostsBlock(verbose); hosts)
        logSuccess("Hosts file entries removed");
    else
        logWarning("Failed to remove hosts entries: " + hosts.error().message());

    logInfo("Removing installation directory...");
    if (auto deleted = removeInstallationDirectory(record.InstallDir); deleted)
        logSuccess("Installation directory removed");
    else
        logWarning("Failed to remove installation directory: " + deleted.error().message());
    // Removing everything includes what updates left beside it: a backup holds
    // the platform's environment files, with their secrets, too.
    for (const std::string& leftover : updateLeftovers(record.InstallDir)) {
        if (auto deleted = removeAll(leftover); deleted)
            logSuccess("Update backup removed: " + leftover);
        else
            logWarning("Failed to remove update backup: " + deleted.error().message());
    }
    retireInterruptedUpdate(settings.workDir);

    // The record file stays on disk; only the loaded copy goes.
    setCfg(std::nullopt);
    logSuccess(std::string(kSparkle) + " VELUN has been removed successfully!");
    showInfo("Removal Complete", "VELUN has been removed successfully.");
    showClosingStatus();
}

}  // namespace workflows
