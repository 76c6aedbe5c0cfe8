// Start and stop of the loaded installation.
#include "workflows/container_workflow.hpp"

#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

namespace {

using Action = ContainerWorkflow::Action;

}  // namespace

void Manager::handleStart() {
    clearLog();
    logInfo("Starting VELUN containers...");
    startContainerTask(true, notInstalledText(), "Starting Containers");
}

void Manager::handleStop() {
    clearLog();
    logInfo("Stopping VELUN containers...");
    startContainerTask(false, "VELUN is not installed.", "Stopping Containers");
}

void Manager::startContainerTask(bool starting, const std::string& notInstalledMessage,
                                 const std::string& busyTitle) {
    const Action action = starting ? Action::Start : Action::Stop;
    auto started = [&]() -> Result<void> {
        auto record = requireInstalled(notInstalledMessage);
        if (!record) return std::unexpected(record.error());
        const Settings settings = this->settings();
        auto lock = guardWorkingDirectory(settings.workDir, record->InstallDir,
                                          ContainerWorkflow::failedTitle(action));
        if (!lock) return std::unexpected(lock.error());
        runLongTask(busyTitle, "Please wait...",
                    holdingLock(*lock, [this, action, record = *record, settings] {
                        return ContainerWorkflow(*this, action, record, settings).execute();
                    }));
        return {};
    }();
    if (!started) finish(started);
}

ContainerWorkflow::ContainerWorkflow(Manager& manager, Action action, Config loaded, Settings settings)
    : Workflow(manager), action_(action), loaded_(std::move(loaded)), settings_(std::move(settings)) {}

const char* ContainerWorkflow::failedTitle(Action action) {
    return action == Action::Start ? "Start Failed" : "Stop Failed";
}

Result<void> ContainerWorkflow::execute() {
    // An update killed part-way may have left the installation in its backup:
    // it is put right first, as the next update would, rather than started from
    // a directory that is not there.
    const auto record = manager_.recordAfterRecovery(settings_.workDir, loaded_, failedTitle(action_));
    if (!record) return std::unexpected(record.error());
    if (auto done = run(*record); !done) {
        const std::string verb = action_ == Action::Start ? "start" : "stop";
        return manager_.failStep(
            failedTitle(action_), "Failed to " + verb + " containers: " + done.error().message(),
            "Could not " + verb + " containers: " + done.error().message(), done.error());
    }
    if (action_ == Action::Start) {
        auto ready = manager_.waitUntilReady(
            *record, settings_.waitTimeoutSeconds, [this] { announce(); }, "VELUN's containers were started");
        manager_.showClosingStatus();
        return ready;
    }
    announce();
    manager_.ui_.setStatusText("Containers are stopped");
    return {};
}

Result<void> ContainerWorkflow::run(const Config& record) {
    const bool starting = action_ == Action::Start;
    const DockerContext context = useRecordedDockerContext(record);
    // Compose runs in the installation directory (and a stack deploys from
    // it): without it, say so rather than that docker could not be started.
    if (starting || !isStackInstallation(record)) {
        if (auto present = requireInstallationDirectory(record.InstallDir); !present) return present;
    }
    if (!starting) return manager_.stopPlatform(record, context, settings_.verbose);
    manager_.warnAboutTakenPorts(record, record.InstallDir, context);
    return manager_.startPlatform(record, record.InstallDir, context, settings_.verbose);
}

void ContainerWorkflow::announce() {
    const std::string past = action_ == Action::Start ? "started" : "stopped";
    manager_.logSuccess("Containers " + past + " successfully");
    manager_.showInfo("Success", "VELUN containers have been " + past + " successfully!");
}

}  // namespace workflows
