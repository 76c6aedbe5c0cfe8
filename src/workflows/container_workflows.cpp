// Start, stop and the status summary of the loaded installation.
#include "workflows/docker_context.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

void Manager::handleStart() {
    clearLog();
    logInfo("Starting VELUN containers...");
    auto record = requireInstalled("VELUN is not installed. Please click 'Install VELUN' first.");
    if (!record) return;
    const Settings settings = this->settings();
    if (!placesTrusted(settings.workDir, record->InstallDir, "Start Failed")) return;
    auto lock = lockWorkingDirectory(settings.workDir, "Start Failed");
    if (!lock) return;
    runLongTask("Starting Containers", "Please wait...",
                holdingLock(lock, [this, record = *record, settings] {
                    runContainerTask(true, record, settings);
                }));
}

void Manager::handleStop() {
    clearLog();
    logInfo("Stopping VELUN containers...");
    auto record = requireInstalled("VELUN is not installed.");
    if (!record) return;
    const Settings settings = this->settings();
    if (!placesTrusted(settings.workDir, record->InstallDir, "Stop Failed")) return;
    auto lock = lockWorkingDirectory(settings.workDir, "Stop Failed");
    if (!lock) return;
    runLongTask("Stopping Containers", "Please wait...",
                holdingLock(lock, [this, record = *record, settings] {
                    runContainerTask(false, record, settings);
                }));
}

void Manager::runContainerTask(bool starting, const Config& loaded, const Settings& settings) {
    const std::string verb = starting ? "start" : "stop";
    const char* failedTitle = starting ? "Start Failed" : "Stop Failed";
    // An update killed part-way may have left the installation in its backup:
    // it is put right first, as the next update would, rather than started from
    // a directory that is not there.
    const auto recovered = recordAfterRecovery(settings.workDir, loaded, failedTitle);
    if (!recovered) return;
    const Config& record = *recovered;
    const bool verbose = settings.verbose;
    const DockerContext context = useRecordedDockerContext(record);

    // Compose runs in the installation directory (and a stack deploys from
    // it): without it, say so rather than that docker could not be started.
    const bool needsDirectory = starting || !isSwarmInstallation(record);
    auto done = needsDirectory ? requireInstallationDirectory(record.InstallDir) : Result<void>{};
    if (done)
        done = starting ? startPlatform(record, record.InstallDir, context, verbose)
                        : stopPlatform(record, context, verbose);
    if (!done) {
        failStep(failedTitle,
                 "Failed to " + verb + " containers: " + done.error().message(),
                 "Could not " + verb + " containers: " + done.error().message());
        return;
    }
    const std::string past = starting ? "started" : "stopped";
    logSuccess("Containers " + past + " successfully");
    showInfo("Success", "VELUN containers have been " + past + " successfully!");
    if (starting)
        showClosingStatus();
    else
        ui_.setStatusText("Containers are stopped");
}

void Manager::handleStatus() {
    clearLog();
    logInfo("Retrieving container status...");
    auto record = requireInstalled("VELUN is not installed.");
    if (!record) return;
    // The summary shows the record as it was found here.
    tasks_.run([this, record = *record] {
        ui_.setStatusText(statusText(record));
        logSuccess("Status retrieved successfully");
    });
}

void Manager::showClosingStatus() {
    if (!isInstalled()) {
        ui_.setStatusNotInstalled();
        return;
    }
    handleStatus();
}

}  // namespace workflows
