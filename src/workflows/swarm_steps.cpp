// The Swarm route of the workflows: the platform as a stack on a Swarm manager
// (local or reached through DOCKER_HOST), chosen at install and recorded as the
// Docker context "swarm", which every later command follows.
#include "internal/docker/context.hpp"
#include "internal/docker/engine_name.hpp"
#include "internal/docker/environment.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/manager.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

namespace {

using namespace std::chrono_literals;
namespace docker = internal::docker;

constexpr const char* kSwarmTitle = "Swarm Not Available";
// Long enough for the nodes to pull the platform's images, which a first
// install or an update of a real cluster does.
const docker::swarm::WaitLimits kServiceWait{.interval = 1000ms, .limit = 600s};
const docker::swarm::WaitLimits kRemovalWait{.interval = 1000ms, .limit = 120s};

}  // namespace

Result<void> Manager::checkSwarmRoute() {
    // WSL routes Compose into a distribution; a stack goes to a manager that
    // DOCKER_HOST names. The two cannot be combined.
    if (const std::string context = docker::dockerContextVariable(); docker::isWslContext(context)) {
        const std::string message =
            "A Swarm stack cannot be deployed through WSL: VELUN_DOCKER_CONTEXT is " + context +
            ". Unset it and point DOCKER_HOST at a Swarm manager, or run on this machine "
            "(Compose).";
        return failStep(kSwarmTitle, "Swarm check failed: " + message, message);
    }
    logInfo("Checking the Swarm manager (engine: " + docker::CurrentEngine() + ")...");
    if (auto manager = docker::swarm::CheckSwarmManager(); !manager) {
        return failStep(kSwarmTitle, "Swarm check failed: " + manager.error().message(),
                        manager.error().message());
    }
    logSuccess("The Docker engine is a Swarm manager");
    return {};
}

Result<void> Manager::startPlatform(const Config& record, const std::string& installDir,
                                    const DockerContext& context, bool verbose) {
    if (isStackInstallation(record)) return deployStack(installDir, verbose, false);
    return docker::StartContainers(installDir, context, verbose);
}

Result<void> Manager::stopPlatform(const Config& record, const DockerContext& context, bool verbose) {
    if (!isStackInstallation(record)) return docker::StopContainers(record.InstallDir, context, verbose);
    const std::string stack = docker::swarm::StackNameFor(record.InstallDir);
    logInfo("Removing stack " + stack + " (named volumes stay)...");
    return docker::swarm::RemoveStack(
        stack, [this](const std::string& line) { logInfo(line); }, kRemovalWait);
}

Result<void> Manager::deployStack(const std::string& installDir, bool verbose, bool rolling) {
    // Checked again at every deploy: DOCKER_HOST may point elsewhere than at install.
    if (auto manager = docker::swarm::CheckSwarmManager(); !manager) return manager;
    auto stack = docker::swarm::ResolveStackFile(installDir);
    if (!stack) return std::unexpected(stack.error());
    for (const auto& warning : stack->warnings) logWarning(warning);

    const docker::swarm::Progress progress = [this](const std::string& line) { logInfo(line); };
    std::vector<std::pair<std::string, docker::swarm::UpdateState>> before;
    if (rolling) {
        // Which update each service last went through, so that only this deploy's count.
        std::vector<std::string> names;
        if (auto services = docker::swarm::StackStatus(stack->name))
            for (const auto& service : *services) names.push_back(service.name);
        if (auto states = docker::swarm::UpdateStates(names)) before = std::move(*states);
    }

    logInfo("Deploying stack " + stack->name + " to " + docker::CurrentEngine() + "...");
    auto deployed = docker::swarm::DeployStack(*stack, installDir);
    if (!deployed) return std::unexpected(deployed.error());
    if (verbose)
        for (const auto& line : *deployed) logInfo(line);

    if (rolling) {
        if (auto rolled = docker::swarm::WaitForRollout(before, stack->name, progress, kServiceWait); !rolled)
            return rolled;
    }
    return docker::swarm::WaitForServices(stack->name, progress, kServiceWait);
}

std::string Manager::statusLineFor(const Config& record) const {
    return installedStatusLine(record.Version) +
           engineNote(isStackInstallation(record), docker::CurrentEngine());
}

}  // namespace workflows
