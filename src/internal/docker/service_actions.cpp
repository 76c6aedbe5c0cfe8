// Actions on single services of the platform.
#include "internal/docker/service_actions.hpp"

#include <algorithm>

#include "internal/common/printable.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

namespace {

using common::fail;

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + common::printable(name);
    return text.empty() ? "none" : text;
}

Result<void> restartStackServices(const std::string& installDir, const std::vector<std::string>& services,
                                  bool verbose) {
    const std::string stack = swarm::StackNameFor(installDir);
    for (const auto& service : services) {
        // --force rolls the service's tasks over although nothing in it changed.
        auto restarted = process::runProcess(
            {.argv = {"docker", "service", "update", "--force", "--detach", "--quiet", stack + "_" + service},
             .output = process::outputFor(verbose)});
        if (!restarted) return restarted;
    }
    return {};
}

}  // namespace

std::string_view serviceActionVerb(ServiceAction action) {
    if (action == ServiceAction::Stop) return "stop";
    return action == ServiceAction::Start ? "start" : "restart";
}

std::vector<std::string> serviceActionArguments(ServiceAction action,
                                                const std::vector<std::string>& services) {
    std::vector<std::string> arguments = {std::string(serviceActionVerb(action))};
    arguments.insert(arguments.end(), services.begin(), services.end());
    return arguments;
}

Result<void> requireKnownServices(const std::vector<std::string>& asked,
                                  const std::vector<std::string>& known) {
    for (const auto& service : asked)
        if (std::ranges::find(known, service) == known.end())
            return fail("the installation has no service " + common::printable(service) +
                        " (its services: " + joinedNames(known) + ")");
    return {};
}

Result<std::vector<std::string>> InstallationServices(const std::string& installDir,
                                                      const ResolvedContext& context) {
    if (!swarm::isSwarmContext(context.name)) return ComposeServices(installDir, context);
    auto tasks = swarm::ListStackContainers(installDir);
    if (!tasks) return std::unexpected(tasks.error());
    std::vector<std::string> services;
    for (const auto& task : *tasks)
        if (std::ranges::find(services, task.service) == services.end()) services.push_back(task.service);
    return services;
}

Result<void> RunServiceAction(const std::string& installDir, ServiceAction action,
                              const std::vector<std::string>& services, const ResolvedContext& context,
                              bool verbose) {
    const bool stack = swarm::isSwarmContext(context.name);
    if (stack && action != ServiceAction::Restart)
        return fail(
            "a Swarm stack's services " + std::string(serviceActionVerb(action)) +
            " only with the whole stack: use " +
            (action == ServiceAction::Stop ? "Stop VELUN ('velun stop')" : "Start VELUN ('velun start')") +
            ", or restart the service");
    auto known = InstallationServices(installDir, context);
    if (!known) return std::unexpected(known.error());
    if (auto checked = requireKnownServices(services, *known); !checked) return checked;
    if (stack) return restartStackServices(installDir, services.empty() ? *known : services, verbose);
    return runDockerCompose(installDir, serviceActionArguments(action, services), context, verbose);
}

}  // namespace internal::docker
