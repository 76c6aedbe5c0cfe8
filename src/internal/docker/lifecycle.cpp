// The container and volume lifecycle. Start and stop follow the Docker context;
// removal always uses the local engine. On the WSL route the distribution's
// daemon and keepalive service are looked after on a best-effort basis.
#include "internal/docker/lifecycle.hpp"

#include <iterator>

#include "internal/common/output_stream.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/compose_volumes.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/wsl.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

const std::vector<std::string> kStartArguments = {"up", "-d", "--remove-orphans"};
const std::vector<std::string> kStopArguments = {"down"};

constexpr const char* kDaemonProbe = "docker ps >/dev/null 2>&1";
constexpr const char* kDaemonStart =
    "systemctl start docker 2>/dev/null || sudo systemctl start docker 2>/dev/null || service docker start";
constexpr const char* kKeepaliveOn = "systemctl enable --now wsl-keepalive 2>/dev/null || true";
constexpr const char* kKeepaliveOff = "systemctl disable --now wsl-keepalive 2>/dev/null || true";

// A WSL distribution may not run its Docker daemon at boot; starting it here
// saves the operator a trip into the distribution.
void ensureWslDaemon(const std::string& distro, bool verbose) {
    if (verbose) common::printOutput("→ Checking Docker daemon in WSL (" + distro + ")...\n");
    if (runWSLCommand(distro, kDaemonProbe, verbose, false)) return;

    common::printOutput("→ Docker daemon not running, starting it...\n");
    if (auto started = runWSLCommand(distro, kDaemonStart, verbose, true); !started) {
        common::printOutput(" Warning: Failed to start Docker daemon: " + started.error().message() +
                            "\nTry manually: wsl -d " + distro + " -- sudo systemctl start docker\n");
    } else {
        common::printOutput("✓ Docker daemon started\n");
    }
}

// WSL shuts an idle distribution down, taking the containers with it; the
// keepalive unit and a D-Bus session keep it running.
void keepWslAlive(const std::string& distro, bool verbose) {
    common::printOutput("→ Enabling WSL keepalive service...\n");
    if (auto enabled = runWSLCommand(distro, kKeepaliveOn, verbose, true); !enabled)
        common::printOutput(" Warning: Failed to enable keepalive service: " + enabled.error().message() +
                            "\n");
    else
        common::printOutput("✓ WSL keepalive service enabled\n");

    common::printOutput("→ Launching dbus in WSL for improved persistence...\n");
    auto launched = process::runProcess(
        {.argv = {"wsl", "--exec", "dbus-launch", "true"}, .output = process::outputFor(verbose)});
    if (!launched && verbose)
        common::printOutput("Warning: Failed to launch dbus: " + launched.error().message() + "\n");
}

void stopWslKeepalive(const std::string& distro, bool verbose) {
    common::printOutput("→ Disabling WSL keepalive service...\n");
    if (auto disabled = runWSLCommand(distro, kKeepaliveOff, verbose, true); !disabled)
        common::printOutput(" Warning: Failed to disable keepalive service: " + disabled.error().message() +
                            "\n");
    else
        common::printOutput("✓ WSL keepalive service disabled\n");
}

Result<void> runComposeDown(const std::string& installDir, std::vector<std::string> arguments, bool verbose) {
    std::vector<std::string> argv = {"docker", "compose", "down"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return process::runProcess(
        {.argv = std::move(argv), .workingDirectory = installDir, .output = process::outputFor(verbose)});
}

}  // namespace

Result<void> StartContainers(const std::string& installDir, bool verbose) {
    return StartContainers(installDir, resolveContext(installDir), verbose);
}

Result<void> StopContainers(const std::string& installDir, bool verbose) {
    return StopContainers(installDir, resolveContext(installDir), verbose);
}

Result<void> StartContainers(const std::string& installDir, const ResolvedContext& context, bool verbose) {
    if (isWslContext(context.name)) {
        const std::string distro = wslDistroOf(context.name);
        ensureWslDaemon(distro, verbose);
        keepWslAlive(distro, verbose);
    }
    return runDockerCompose(installDir, kStartArguments, context, verbose);
}

Result<void> StopContainers(const std::string& installDir, const ResolvedContext& context, bool verbose) {
    auto stopped = runDockerCompose(installDir, kStopArguments, context, verbose);
    if (isWslContext(context.name)) stopWslKeepalive(wslDistroOf(context.name), verbose);
    return stopped;
}

Result<void> RemoveContainers(const std::string& installDir, bool verbose) {
    if (verbose) common::printOutput("Stopping containers...\n");
    // Only a first pass: whatever it leaves behind, the second command takes down.
    (void)runComposeDown(installDir, {"--remove-orphans"}, verbose);
    if (verbose) common::printOutput("Removing containers...\n");
    return runComposeDown(installDir, {"--volumes", "--remove-orphans", "--rmi", "local"}, verbose);
}

Result<void> RemoveVelunVolumes(bool verbose) {
    return RemoveVolumes({std::begin(kPlatformVolumeNames), std::end(kPlatformVolumeNames)}, verbose);
}

Result<void> RemoveVolumes(const std::vector<std::string>& volumes, bool verbose) {
    for (const std::string& volume : volumes) {
        if (verbose) common::printOutput("Removing volume: " + volume + "\n");
        auto removed = process::runProcess(
            {.argv = {"docker", "volume", "rm", volume}, .output = process::outputFor(verbose)});
        if (!removed && verbose)
            common::printOutput("Warning: Failed to remove volume " + volume + ": " +
                                removed.error().message() + "\n");
    }
    return {};
}

}  // namespace internal::docker
