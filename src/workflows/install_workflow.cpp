// The install workflow: settings and privilege check, working directory and
// Docker check on the caller's thread, then download, record, containers and
// hosts block in the background (InstallWorkflow).
#include "workflows/install_workflow.hpp"

#include <sys/stat.h>

#include <utility>

#include "build_settings.hpp"
#include "internal/common/directories.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/check.hpp"
#include "internal/docker/docker_install.hpp"
#include "internal/docker/help_texts.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/docker/socket_access.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"
#include "workflows/browser.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/privileged_hosts.hpp"
#include "workflows/staged_download.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

namespace {

constexpr const char* kNativeContext = "native";
constexpr mode_t kWorkDirMode = 0755;

constexpr const char* kAdminQuestion =
    "VELUN installation requires admin privileges to update the system's hosts file.\n\n"
    "On Windows: Run this application as Administrator\n"
    "On macOS/Linux: Run with sudo or configure hosts manually\n\n"
    "Continue without admin privileges?";

}  // namespace

bool Manager::hasAdminPrivileges() const { return effectiveUid_() == 0; }

void Manager::handleInstall() {
    // The whole install works with the settings as logged here, whatever the
    // panel is changed to meanwhile.
    const Settings snapshot = settings();
    {
        std::lock_guard lock(mutex_);
        pendingInstall_ = snapshot;
    }
    clearLog();
    logInfo("Starting VELUN installation...");
    logInfo("Working Directory: " + snapshot.workDir);
    logInfo("Base URL: " + snapshot.baseURL);
    logInfo("IP Address: " + snapshot.ipAddress);
    logInfo("Platform: linux");
    if (snapshot.swarm) logInfo("Run on: Swarm cluster");
    // Before anything is created: a URL typed as the base domain would end in
    // the record, the hosts block and every address formed from it.
    if (auto valid = internal::hosts::checkHostsValues(snapshot.baseURL, snapshot.ipAddress); !valid) {
        finish(failStep("Installation Failed", "Installation refused: " + valid.error().message(),
                        "Nothing was installed: " + valid.error().message()));
        return;
    }
    disableAllButtons();

    if (!internal::config::LoadConfig(snapshot.workDir)) return checkPrivileges(snapshot);
    // Installing again replaces the deployment files; what the operator wrote
    // into the environment files is carried over, as an update does.
    ui_.confirmDefaultNo(
        "Install Again?",
        "VELUN is already installed in " + internal::common::printable(snapshot.workDir) +
            ". Install it again? The deployment files are downloaded anew; your .env and velun.env are kept.",
        [this, snapshot](bool yes) {
            if (yes) return checkPrivileges(snapshot);
            logInfo("Installation cancelled by user");
            updateButtonStates();
            finish(std::unexpected(declined("Installation cancelled by user")));
        });
}

void Manager::checkPrivileges(const Settings& snapshot) {
    if (hasAdminPrivileges()) {
        logSuccess("Admin privileges confirmed");
        continueInstall(snapshot);
        return;
    }
    if (canAskForAdminRights()) {
        // No question: the hosts step itself asks for the rights it needs.
        logInfo("The hosts file step will ask for administrator rights");
        continueInstall(snapshot);
        return;
    }
    logWarning("Admin/sudo privileges not detected");
    logWarning("Hosts file updates may fail - you may need to configure hosts manually");
    ui_.confirm("Admin Privileges Required", kAdminQuestion, [this, snapshot](bool yes) {
        if (yes) {
            continueInstall(snapshot);
            return;
        }
        logError("Installation cancelled by user");
        updateButtonStates();
        finish(std::unexpected(declined("Installation cancelled by user")));
    });
}

void Manager::continueInstall() {
    std::optional<Settings> pending;
    {
        std::lock_guard lock(mutex_);
        // Used once: a later direct call must not start from an old install's settings.
        pending = std::exchange(pendingInstall_, std::nullopt);
    }
    // Called on its own (not from handleInstall's question) nothing is disabled yet.
    disableAllButtons();
    continueInstall(pending ? *pending : settings());
}

void Manager::continueInstall(const Settings& snapshot) {
    {
        // The install now under way has taken its settings; none is pending any more.
        std::lock_guard lock(mutex_);
        pendingInstall_.reset();
    }
    if (auto prepared = prepareInstall(snapshot); !prepared) {
        updateButtonStates();
        finish(prepared);
    }
}

Result<void> Manager::prepareInstall(const Settings& snapshot) {
    const bool existed = internal::common::isDirectory(snapshot.workDir);
    if (auto created = makeDirectories(snapshot.workDir, kWorkDirMode); !created) {
        const std::string message = withWorkDirAdvice(created.error());
        return failStep("Installation Failed", "Failed to create work directory: " + message,
                        "Could not create directory: " + message);
    }
    if (existed)
        logInfo("Using the existing work directory: " + snapshot.workDir);
    else
        logSuccess("Created work directory: " + snapshot.workDir);

    // Nothing is written into a working directory another user could have prepared.
    // The lock is held from the Docker check on: two installs must not both set Docker up either.
    auto lock = guardWorkingDirectory(snapshot.workDir, {}, "Installation Failed");
    if (!lock) return std::unexpected(lock.error());
    auto context = InstallWorkflow::checkDocker(*this, snapshot.verbose);
    if (!context) {
        if (context.error().problem == internal::docker::DockerProblem::Missing && console_ == nullptr)
            return offerDockerInstallation(snapshot, *lock, context.error());
        const DialogText dialog = analyzeDockerError(context.error());
        showError(dialog.title, dialog.message);
        return std::unexpected(context.error().error);
    }
    auto dockerContext = installContext(snapshot, *context);
    if (!dockerContext) return std::unexpected(dockerContext.error());
    startLongTask("Installing VELUN", "Running...",
                  holdingLock(*lock, [this, snapshot, dockerContext = *dockerContext] {
                      return InstallWorkflow(*this, snapshot, dockerContext).execute();
                  }));
    return {};
}

Result<std::string> Manager::installContext(const Settings& snapshot, const std::string& checked) {
    if (!snapshot.swarm) return checked;
    if (auto usable = checkSwarmRoute(); !usable) return std::unexpected(usable.error());
    return std::string(internal::docker::swarm::kSwarmContext);
}

Result<void> Manager::offerDockerInstallation(const Settings& snapshot,
                                              std::shared_ptr<internal::common::OperationLock> lock,
                                              const internal::docker::DockerFailure& failure) {
    const DialogText notAvailable = analyzeDockerError(failure);
    if (!canRunPrivilegedHelper(dockerInstallerPath_)) {
        // With no pkexec to ask for the password there is no way to root from a window.
        logWarning(
            "Docker cannot be installed from here: that needs pkexec and " +
            (dockerInstallerPath_.empty() ? std::string("velun-docker-installer") : dockerInstallerPath_));
        showError(notAvailable.title, notAvailable.message);
        return std::unexpected(failure.error);
    }
    ui_.confirmDefaultNo(
        "Install Docker?", internal::docker::installationQuestion(),
        [this, snapshot, lock = std::move(lock), failure, notAvailable](bool yes) {
            if (!yes) {
                showError(notAvailable.title, notAvailable.message);
                updateButtonStates();
                finish(std::unexpected(failure.error));
                return;
            }
            startLongTask("Installing VELUN", "Running...",
                          holdingLock(lock, [this, snapshot] { return installDockerThenVelun(snapshot); }));
        });
    return {};
}

Result<void> Manager::installDockerThenVelun(const Settings& snapshot) {
    logInfo("Installing Docker (its output is in Task Output)...");
    if (auto installed =
            internal::docker::installDockerAsAdministrator(snapshot.verbose, dockerInstallerPath_);
        !installed)
        return failStep("Docker Installation Failed",
                        "Docker installation failed: " + installed.error().message(),
                        "Could not install Docker: " + installed.error().message(), installed.error());
    logSuccess(std::string("Docker is available (context: ") + kNativeContext + ")");
    auto dockerContext = installContext(snapshot, kNativeContext);
    if (!dockerContext) return std::unexpected(dockerContext.error());
    return InstallWorkflow(*this, snapshot, *dockerContext).execute();
}

Result<std::string> Manager::checkDocker() {
    auto context = InstallWorkflow::checkDocker(*this, verbose());
    if (!context) return std::unexpected(context.error().error);
    return *context;
}

internal::docker::DockerResult<std::string> InstallWorkflow::checkDocker(Manager& manager, bool verbose) {
    manager.logInfo("Checking Docker availability...");
    // A window asks its own question (offerDockerInstallation); a console is asked here.
    auto usable = manager.console_ != nullptr ? internal::docker::CheckDockerWithSetup(
                                                    verbose, *manager.console_, manager.offerChannel_)
                                              : internal::docker::ProbeDocker(verbose);
    if (!usable) {
        manager.logError("Docker check failed: " + usable.error().error.message());
        return std::unexpected(usable.error());
    }
    manager.logSuccess(std::string("Docker is available (context: ") + kNativeContext + ")");
    return kNativeContext;
}

DialogText Manager::analyzeDockerError(const internal::docker::DockerFailure& failure) {
    using internal::docker::DockerProblem;
    // The cause is already in the log; the dialog says what to do about it.
    // Only a missing docker program calls for installing Docker: a desktop
    // user not yet in the docker group has it, and so has one whose engine is
    // stopped or elsewhere.
    switch (failure.problem) {
        case DockerProblem::Missing:
            break;
        case DockerProblem::EngineUnreachable:
            return {"Docker Engine Not Reachable",
                    "The Docker engine at " + internal::docker::engineAddress() + " is not reachable:\n" +
                        failure.said + "\n\n" + internal::docker::engineStartHint() +
                        ", then install again."};
        case DockerProblem::ComposeMissing:
            return {"Docker Compose Not Available",
                    internal::docker::composeHelpText() + "\n\nThen install again."};
        case DockerProblem::SocketDenied:
            return {"Docker Not Available",
                    "Docker is installed, but this user may not use it: access to Docker's socket (" +
                        internal::docker::dockerSocketPath() +
                        ") was denied.\n\n"
                        "Add yourself to the docker group:\n"
                        "\xE2\x80\xA2 sudo usermod -aG docker $USER\n\n"
                        "Then log out and back in, and start this application again."};
    }
    return {"Docker Not Available",
            "Docker is not installed or not running.\n\n"
            "Please install Docker:\n"
            "\xE2\x80\xA2 Install Docker Engine\n\n"
            "Then restart this application."};
}

InstallWorkflow::InstallWorkflow(Manager& manager, Settings settings, std::string dockerContext)
    : Workflow(manager), settings_(std::move(settings)), dockerContext_(std::move(dockerContext)) {}

Result<void> InstallWorkflow::execute() {
    // An update killed part-way may hold the operator's files in its backup:
    // put right first, as the update does, so that they are where the download keeps them.
    if (auto recovered = manager_.recordAfterUpdateRecovery(
            settings_.workDir, manager_.cfg().value_or(Config{}), "Installation Failed");
        !recovered)
        return std::unexpected(recovered.error());
    auto installDir = download();
    if (!installDir) return std::unexpected(installDir.error());
    if (auto environment = setUpEnvironment(*installDir); !environment) return environment;
    auto record = saveRecord(*installDir);
    if (!record) return std::unexpected(record.error());
    if (auto started = startContainers(*record); !started) return started;
    addHostsBlock();
    manager_.updateButtonStates();
    // Installed whether or not the platform is ready in time; not ready, the
    // warning takes the completion dialog's place, with its address and credentials.
    const std::string address = adminAddress(settings_.baseURL);
    auto ready = manager_.waitUntilReady(
        *record, settings_.waitTimeoutSeconds, [this] { announce(); },
        std::string("VELUN version ") + kLatestVersion + " has been installed and its containers started",
        "Once they are ready, VELUN is at:\n" + address + "\n\n" + credentials());
    if (!ready) manager_.logInfo("Access VELUN at: " + address);
    manager_.showClosingStatus();
    return ready;
}

Result<std::string> InstallWorkflow::download() {
    manager_.logInfo("Downloading VELUN docker-compose files...");
    const std::string target =
        internal::common::joinPath(settings_.workDir, internal::downloader::kInstallDirName);
    // Over an installation the new files are staged beside it and the
    // operator's environment files carried over, as an update does: a download
    // straight into it would replace them.
    const bool over = pathPresent(target);
    auto downloaded = over ? downloadStaged(target, settings_.verbose)
                           : internal::downloader::DownloadLatest(settings_.workDir, settings_.verbose);
    if (!downloaded)
        return manager_.failStep("Download Failed", "Download failed: " + downloaded.error().message(),
                                 "Could not download VELUN: " + downloaded.error().message());
    manager_.logSuccess("Downloaded to: " + target);
    if (!over) return target;
    carryEnvironmentFiles(manager_, target, *downloaded);
    if (auto moved = moveStagedFilesInto(target); !moved)
        return manager_.failStep("Installation Failed",
                                 "Failed to move the new files into place: " + moved.error().message(),
                                 "Could not move the new files into place: " + moved.error().message());
    return target;
}

Result<void> InstallWorkflow::setUpEnvironment(const std::string& installDir) {
    manager_.logInfo("Setting up environment files...");
    if (auto envFiles = internal::config::SetupEnvFiles(installDir, settings_.verbose); !envFiles)
        return manager_.failStep("Setup Failed", "Environment setup failed: " + envFiles.error().message(),
                                 "Could not setup environment: " + envFiles.error().message());
    manager_.logSuccess("Environment files configured");
    return {};
}

Result<Config> InstallWorkflow::saveRecord(const std::string& installDir) {
    const Config record{.InstallDir = installDir,
                        .BaseURL = settings_.baseURL,
                        .IPAddress = settings_.ipAddress,
                        .Version = kLatestVersion,
                        .DockerContext = dockerContext_};
    if (auto saved = internal::config::SaveConfig(settings_.workDir, record); !saved)
        return manager_.failStep("Config Save Failed", "Failed to save config: " + saved.error().message(),
                                 "Could not save configuration: " + saved.error().message());
    manager_.setCfg(record);
    manager_.logSuccess("Configuration saved");
    manager_.retireInterruptedUpdate(settings_.workDir);
    return record;
}

Result<void> InstallWorkflow::startContainers(const Config& record) {
    const DockerContext context = useRecordedDockerContext(record);
    manager_.logInfo("Starting VELUN containers...");
    manager_.warnAboutTakenPorts(record, record.InstallDir, context);
    if (auto started = manager_.startPlatform(record, record.InstallDir, context, settings_.verbose);
        !started)
        return manager_.failStep("Start Failed", "Failed to start containers: " + started.error().message(),
                                 "Could not start containers: " + started.error().message(), started.error());
    manager_.logSuccess("Containers started successfully");
    return {};
}

void InstallWorkflow::addHostsBlock() {
    manager_.logInfo("Updating hosts file...");
    if (auto hosts = manager_.updateHostsBlock(settings_.baseURL, settings_.ipAddress, settings_.verbose);
        hosts) {
        manager_.logSuccess("Hosts file updated");
    } else {
        manager_.logWarning("Failed to update hosts file: " + hosts.error().message());
        manager_.logWarning("You will need to manually add entries to your hosts file");
        for (const auto& name : internal::hosts::GetVelunHosts(settings_.baseURL))
            manager_.logWarning("  " + settings_.ipAddress + " " + name);
    }
}

void InstallWorkflow::announce() {
    const std::string address = adminAddress(settings_.baseURL);
    manager_.logSuccess(std::string(kSparkle) + " VELUN installation completed successfully!");
    manager_.logInfo("Access VELUN at: " + address);
    manager_.showInfo("Installation Complete", std::string("VELUN version ") + kLatestVersion +
                                                   " has been installed successfully!\n\n"
                                                   "Access VELUN at:\n" +
                                                   address + "\n\n" + credentials());
}

std::string InstallWorkflow::credentials() {
    return "Default credentials:\nUsername: admin\nPassword: " +
           std::string(build_settings::kDefaultAdminPassword);
}

}  // namespace workflows
