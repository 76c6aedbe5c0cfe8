// Driving `docker stack` for the platform, and the bounded waits that turn
// Swarm's asynchronous answers into an outcome the operator can rely on.
#include "internal/docker/swarm/stack.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/compose.hpp"
#include "internal/process/process.hpp"

namespace internal::docker::swarm {
namespace {

using common::fail;
using Clock = std::chrono::steady_clock;

// The last COMPOSE_PROJECT_NAME=... line of an environment file, unquoted.
std::string projectNameIn(const std::string& envFile) {
    auto content = common::readWholeFile(envFile);
    if (!content) return {};
    std::string found;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("export ")) line.erase(0, 7);
        if (!line.starts_with("COMPOSE_PROJECT_NAME=")) continue;
        std::string value = line.substr(line.find('=') + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = value;
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
    return lines;
}

std::string seconds(const WaitLimits& limits) { return std::to_string(limits.limit.count()) + " s"; }

// Asks `probe` every interval until it says done (true) or fails, or the limit passes.
Result<bool> pollUntil(const WaitLimits& limits, const std::function<Result<bool>()>& probe) {
    const auto deadline = Clock::now() + limits.limit;
    for (;;) {
        auto done = probe();
        if (!done || *done) return done;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(limits.interval);
    }
}

std::string replicasText(const ServiceStatus& service) {
    return service.name + ": " + std::to_string(service.running) + "/" + std::to_string(service.desired) +
           " running";
}

Result<std::vector<std::string>> idsOf(const std::vector<std::string>& argv) {
    auto listed = process::readProcessOutput({.argv = argv});
    if (!listed) return std::unexpected(listed.error());
    return linesOf(*listed);
}

}  // namespace

std::string fallbackStackName(const std::string& installDir) {
    for (std::string name : {common::environmentVariable("COMPOSE_PROJECT_NAME"),
                             projectNameIn(common::joinPath(installDir, "velun.env")),
                             projectNameIn(common::joinPath(installDir, ".env"))})
        if (!name.empty()) return name;
    return kDefaultStackName;
}

Result<StackFile> ResolveStackFile(const std::string& installDir) {
    process::ProcessSpec request = buildDockerComposeCommand(installDir, {"config", "--format", "json"});
    auto resolved = process::readProcessOutput(request);
    if (!resolved) return common::failWrapped("could not resolve the Compose files: ", resolved.error());
    return prepareStackFile(*resolved, installDir, fallbackStackName(installDir));
}

std::string StackNameFor(const std::string& installDir) {
    auto stack = ResolveStackFile(installDir);
    return stack ? stack->name : fallbackStackName(installDir);
}

Result<std::vector<ContainerInfo>> ListStackContainers(const std::string& installDir) {
    const std::string stack = StackNameFor(installDir);
    auto services = StackStatus(stack);
    if (!services) return std::unexpected(services.error());
    auto containers = stackContainers(stack, *services);
    std::ranges::sort(containers, [](const ContainerInfo& a, const ContainerInfo& b) {
        return std::tie(a.service, a.name) < std::tie(b.service, b.name);
    });
    return containers;
}

Result<std::vector<std::string>> DeployStack(const StackFile& stack, const std::string& installDir) {
    auto deployed = process::readProcessOutput(
        {.argv = {"docker", "stack", "deploy", "--compose-file", "-", "--prune", stack.name},
         .workingDirectory = installDir},
        stack.content);
    if (!deployed) return std::unexpected(deployed.error());
    return linesOf(*deployed);
}

Result<void> WaitForServices(const std::string& stackName, const Progress& progress,
                             const WaitLimits& limits) {
    std::map<std::string, std::string> reported;
    std::vector<ServiceStatus> last;
    auto converged = pollUntil(limits, [&]() -> Result<bool> {
        auto services = StackStatus(stackName);
        if (!services) return std::unexpected(services.error());
        if (services->empty()) return fail("the stack " + stackName + " has no services");
        bool all = true;
        for (const auto& service : *services) {
            if (const std::string line = replicasText(service); reported[service.name] != line) {
                reported[service.name] = line;
                progress(line);
            }
            all = all && service.running >= service.desired;
        }
        last = std::move(*services);
        return all;
    });
    if (!converged) return std::unexpected(converged.error());
    if (*converged) return {};

    std::string shortOnes;
    for (const auto& service : last) {
        if (service.running >= service.desired) continue;
        shortOnes += "; " + replicasText(service);
        for (const auto& task : service.tasks)
            if (!task.error.empty()) shortOnes += " (" + task.currentState + ": " + task.error + ")";
    }
    return fail("the services of stack " + stackName + " were not all running after " + seconds(limits) +
                shortOnes);
}

Result<void> WaitForRollout(const std::vector<std::pair<std::string, UpdateState>>& before,
                            const std::string& stackName, const Progress& progress,
                            const WaitLimits& limits) {
    auto services = StackStatus(stackName);
    if (!services) return std::unexpected(services.error());
    std::vector<std::string> names;
    for (const auto& service : *services) names.push_back(service.name);
    const std::map<std::string, UpdateState> previous(before.begin(), before.end());

    std::map<std::string, std::string> reported;
    std::vector<std::string> pending;
    const auto deployed = Clock::now();
    auto finished = pollUntil(limits, [&]() -> Result<bool> {
        auto states = UpdateStates(names);
        if (!states) return std::unexpected(states.error());
        pending.clear();
        const bool starting = Clock::now() - deployed < limits.updateStart;
        for (const auto& [name, update] : *states) {
            // A deploy that changed nothing in a service starts no update there;
            // one that did shows the earlier state until the manager begins.
            auto earlier = previous.find(name);
            if (update.state.empty() || (earlier != previous.end() && earlier->second == update)) {
                if (starting) pending.push_back(name);
                continue;
            }
            const std::string line =
                name + ": " + update.state + (update.message.empty() ? "" : " (" + update.message + ")");
            if (reported[name] != line) {
                reported[name] = line;
                progress(line);
            }
            switch (rolloutOf(update)) {
                case Rollout::Done:
                    break;
                case Rollout::InProgress:
                    pending.push_back(name);
                    break;
                case Rollout::Failed:
                    return fail("the rolling update of " + name + " failed: " + update.state +
                                (update.message.empty() ? "" : " (" + update.message + ")"));
            }
        }
        return pending.empty();
    });
    if (!finished) return std::unexpected(finished.error());
    if (*finished) return {};
    std::string names_;
    for (const auto& name : pending) names_ += (names_.empty() ? "" : ", ") + name;
    return fail("the rolling update had not finished after " + seconds(limits) + ": " + names_);
}

Result<void> RemoveStack(const std::string& stackName, const Progress& progress, const WaitLimits& limits) {
    if (auto removed = process::readProcessOutput({.argv = {"docker", "stack", "rm", stackName}}); !removed)
        return std::unexpected(removed.error());
    const std::string label = "label=com.docker.stack.namespace=" + stackName;
    // The manager's own task containers too: until they are gone they hold the
    // named volumes, which a removal deletes next.
    const std::array<std::vector<std::string>, 3> listings{{
        {"docker", "service", "ls", "--quiet", "--filter", label},
        {"docker", "network", "ls", "--quiet", "--filter", label},
        {"docker", "ps", "--all", "--quiet", "--filter", label},
    }};
    std::string left, reported;
    auto gone = pollUntil(limits, [&]() -> Result<bool> {
        std::array<std::size_t, 3> counts{};
        for (std::size_t i = 0; i < listings.size(); ++i) {
            auto ids = idsOf(listings[i]);
            if (!ids) return std::unexpected(ids.error());
            counts[i] = ids->size();
        }
        left = std::to_string(counts[0]) + " service(s), " + std::to_string(counts[1]) + " network(s) and " +
               std::to_string(counts[2]) + " container(s)";
        const bool empty = counts[0] + counts[1] + counts[2] == 0;
        if (!empty && left != reported)
            progress("Waiting for stack " + stackName + " to go: " + left + " left");
        reported = left;
        return empty;
    });
    if (!gone) return std::unexpected(gone.error());
    if (*gone) return {};
    return fail("stack " + stackName + " still had " + left + " after " + seconds(limits) +
                "; check 'docker stack ps " + stackName + "' on the manager");
}

}  // namespace internal::docker::swarm
