// The install workflow: settings and privilege check, working directory and
// Docker check on the caller's thread, then download, record, containers and
// hosts block in the background.
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "build_settings.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/check.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/docker/socket_access.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/hosts/hosts.hpp"
#include "workflows/browser.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/manager.hpp"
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
    disableAllButtons();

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
    if (auto created = makeDirectories(snapshot.workDir, kWorkDirMode); !created) {
        failStep("Installation Failed", "Failed to create work directory: " + created.error().message(),
                 "Could not create directory: " + created.error().message());
        updateButtonStates();
        return;
    }
    logSuccess("Created work directory: " + snapshot.workDir);

    // Nothing is written into a working directory another user could have prepared.
    if (!placesTrusted(snapshot.workDir, {}, "Installation Failed")) {
        updateButtonStates();
        return;
    }
    // Held from the Docker check on: two installs must not both set Docker up either.
    auto lock = lockWorkingDirectory(snapshot.workDir, "Installation Failed");
    if (!lock) {
        updateButtonStates();
        return;
    }
    auto context = checkDocker(snapshot.verbose);
    if (!context) {
        const DialogText dialog = analyzeDockerError(context.error());
        showError(dialog.title, dialog.message);
        updateButtonStates();
        return;
    }
    if (snapshot.swarm && !swarmRouteUsable()) {
        updateButtonStates();
        return;
    }
    const std::string dockerContext = snapshot.swarm ? std::string(internal::docker::swarm::kSwarmContext) : *context;
    startLongTask("Installing VELUN", "Running...",
                  holdingLock(lock, [this, snapshot, dockerContext] { runInstallTask(snapshot, dockerContext); }));
}

Result<std::string> Manager::checkDocker() { return checkDocker(verbose()); }

Result<std::string> Manager::checkDocker(bool verbose) {
    logInfo("Checking Docker availability...");
    if (auto usable = internal::docker::CheckDockerWithSetup(verbose, *console_, offerChannel_); !usable) {
        logError("Docker check failed: " + usable.error().message());
        return std::unexpected(usable.error());
    }
    logSuccess(std::string("Docker is available (context: ") + kNativeContext + ")");
    return kNativeContext;
}

DialogText Manager::analyzeDockerError(const Error& error) {
    // The cause is already in the log; the dialog only says what to do. A
    // desktop user not yet in the docker group has Docker, so telling them to
    // install it would be wrong; a docker program that could not even be
    // started is missing, whatever the socket says.
    if (error.innermostOsError() != ENOENT && internal::docker::DockerSocketDenied())
        return {"Docker Not Available",
                "Docker is installed, but this user may not use it: access to Docker's socket (" +
                    internal::docker::dockerSocketPath() +
                    ") was denied.\n\n"
                    "Add yourself to the docker group:\n"
                    "\xE2\x80\xA2 sudo usermod -aG docker $USER\n\n"
                    "Then log out and back in, and start this application again."};
    return {"Docker Not Available",
            "Docker is not installed or not running.\n\n"
            "Please install Docker:\n"
            "\xE2\x80\xA2 Install Docker Engine\n\n"
            "Then restart this application."};
}

void Manager::runInstallTask(const Settings& snapshot, const std::string& dockerContext) {
    const bool verbose = snapshot.verbose;

    logInfo("Downloading VELUN docker-compose files...");
    auto installDir = internal::downloader::DownloadLatest(snapshot.workDir, verbose);
    if (!installDir) {
        failStep("Download Failed", "Download failed: " + installDir.error().message(),
                 "Could not download VELUN: " + installDir.error().message());
        return;
    }
    logSuccess("Downloaded to: " + *installDir);

    logInfo("Setting up environment files...");
    if (auto envFiles = internal::config::SetupEnvFiles(*installDir, verbose); !envFiles) {
        failStep("Setup Failed", "Environment setup failed: " + envFiles.error().message(),
                 "Could not setup environment: " + envFiles.error().message());
        return;
    }
    logSuccess("Environment files configured");

    const Config record{.InstallDir = *installDir,
                        .BaseURL = snapshot.baseURL,
                        .IPAddress = snapshot.ipAddress,
                        .Version = kLatestVersion,
                        .DockerContext = dockerContext};
    if (auto saved = internal::config::SaveConfig(snapshot.workDir, record); !saved) {
        failStep("Config Save Failed", "Failed to save config: " + saved.error().message(),
                 "Could not save configuration: " + saved.error().message());
        return;
    }
    setCfg(record);
    logSuccess("Configuration saved");
    retireInterruptedUpdate(snapshot.workDir);

    const DockerContext context = useRecordedDockerContext(record);

    logInfo("Starting VELUN containers...");
    if (auto started = startPlatform(record, *installDir, context, verbose); !started) {
        failStep("Start Failed", "Failed to start containers: " + started.error().message(),
                 "Could not start containers: " + started.error().message());
        return;
    }
    logSuccess("Containers started successfully");

    logInfo("Updating hosts file...");
    if (auto hosts = updateHostsBlock(snapshot.baseURL, snapshot.ipAddress, verbose); hosts) {
        logSuccess("Hosts file updated");
    } else {
        logWarning("Failed to update hosts file: " + hosts.error().message());
        logWarning("You will need to manually add entries to your hosts file");
        for (const auto& name : internal::hosts::GetVelunHosts(snapshot.baseURL))
            logWarning("  " + snapshot.ipAddress + " " + name);
    }

    updateButtonStates();

    const std::string address = adminAddress(snapshot.baseURL);
    logSuccess(std::string(kSparkle) + " VELUN installation completed successfully!");
    logInfo("Access VELUN at: " + address);
    showInfo("Installation Complete", std::string("VELUN version ") + kLatestVersion +
                                          " has been installed successfully!\n\n"
                                          "Access VELUN at:\n" +
                                          address +
                                          "\n\n"
                                          "Default credentials:\n"
                                          "Username: admin\n"
                                          "Password: " +
                                          std::string(build_settings::kDefaultAdminPassword));
    showClosingStatus();
}

}  // namespace workflows
