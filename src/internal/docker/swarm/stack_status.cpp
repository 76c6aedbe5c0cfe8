// Reading docker's JSON lines about a stack. Every value is checked for its
// type: the answer comes from an engine that may be far away and not ours.
#include "internal/docker/swarm/stack_status.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <nlohmann/json.hpp>

#include "internal/process/process.hpp"

namespace internal::docker::swarm {
namespace {

using Json = nlohmann::json;
using common::fail;

// A missing key, a null and a value of another type all give an empty string, so callers test for
// empty instead of handling JSON errors. The type is checked before get because get throws on a
// mismatch.
std::string text(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Calls `take` with each non-empty line's JSON object.
Result<void> forEachObject(std::string_view jsonLines, const std::string& what,
                           const std::function<Result<void>(const Json&)>& take) {
    while (!jsonLines.empty()) {
        const std::size_t end = jsonLines.find('\n');
        std::string_view line = jsonLines.substr(0, end);
        // The last line may lack its newline; then everything left is dropped. Adding 1 to npos
        // would wrap to 0 and keep the loop on the same line for ever.
        jsonLines.remove_prefix(end == std::string_view::npos ? jsonLines.size() : end + 1);
        // Blank lines, also one holding only the "\r" of a Windows line ending, are skipped
        // because they would fail as JSON.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        // With false as the last argument, broken JSON gives a discarded value instead of an
        // exception, and the next check turns it into an error.
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object())
            return fail("could not read " + what + ": not a JSON object");
        if (auto taken = take(object); !taken) return taken;
    }
    return {};
}

// "2/3", "1/1 (max 1 per node)": running and desired replicas.
bool parseReplicas(std::string_view replicas, int& running, int& desired) {
    const std::size_t slash = replicas.find('/');
    if (slash == std::string_view::npos) return false;
    // Gives the position after the digits, or null for no digits, a negative number or one too
    // large for int. from_chars accepts a minus sign, hence the test on the value.
    auto number = [](std::string_view digits, int& value) {
        const auto end = digits.data() + digits.size();
        auto [rest, error] = std::from_chars(digits.data(), end, value);
        return error == std::errc() && rest != digits.data() && value >= 0 ? rest : nullptr;
    };
    const char* afterRunning = number(replicas.substr(0, slash), running);
    // The running count must reach exactly to the slash, so "2 /3" is refused. The desired count
    // may have text after it: in "1/1 (max 1 per node)" it reads 1 and stops at the space.
    if (afterRunning != replicas.data() + slash) return false;
    return number(replicas.substr(slash + 1), desired) != nullptr;
}

}  // namespace

// An empty state also gives Failed, so a service that was never updated has to be told apart
// before this call.
Rollout rolloutOf(const UpdateState& update) {
    if (update.state == "completed") return Rollout::Done;
    if (update.state == "updating") return Rollout::InProgress;
    return Rollout::Failed;
}

// Leaves each service's tasks empty; StackStatus fills them from a second docker command.
Result<std::vector<ServiceStatus>> parseStackServices(std::string_view jsonLines) {
    std::vector<ServiceStatus> services;
    auto read = forEachObject(jsonLines, "the stack's services", [&](const Json& object) -> Result<void> {
        ServiceStatus service{.name = text(object, "Name"),
                              .mode = text(object, "Mode"),
                              .image = text(object, "Image"),
                              .ports = text(object, "Ports")};
        // The name is needed to match tasks and the counts have no usable default, so one bad line
        // fails the whole list. Mode, image and ports may stay empty.
        if (service.name.empty() ||
            !parseReplicas(text(object, "Replicas"), service.running, service.desired))
            return fail("could not read the stack's services: a service without a name or replicas");
        services.push_back(std::move(service));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return services;
}

Result<std::vector<TaskStatus>> parseServiceTasks(std::string_view jsonLines) {
    std::vector<TaskStatus> tasks;
    auto read = forEachObject(jsonLines, "the services' tasks", [&](const Json& object) -> Result<void> {
        tasks.push_back({.name = text(object, "Name"),
                         .node = text(object, "Node"),
                         .desiredState = text(object, "DesiredState"),
                         .currentState = text(object, "CurrentState"),
                         .error = text(object, "Error")});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return tasks;
}

std::vector<ContainerInfo> stackContainers(const std::string& stackName,
                                           const std::vector<ServiceStatus>& services) {
    std::vector<ContainerInfo> containers;
    const std::string prefix = stackName + "_";
    for (const auto& service : services) {
        // For stack "velun", "velun_web" becomes "web"; a name without the prefix is kept whole.
        const std::string name =
            service.name.starts_with(prefix) ? service.name.substr(prefix.size()) : service.name;
        const std::string replicas = std::to_string(service.running) + "/" + std::to_string(service.desired);
        ContainerInfo shared{
            .service = name, .image = service.image, .ports = service.ports, .replicas = replicas};
        // Without this entry a service that has no task yet would vanish from the result. It
        // carries the full service name, as there is no task name to show.
        if (service.tasks.empty()) {
            ContainerInfo pending = shared;
            pending.name = service.name;
            pending.state = "pending";
            pending.status = "no task running";
            containers.push_back(std::move(pending));
        }
        for (const auto& task : service.tasks) {
            ContainerInfo container = shared;
            container.name = task.name;
            container.node = task.node;
            // "Running 2 minutes ago" gives "Running", lowered to "running" below. Without a space
            // find returns npos and the whole text is taken.
            std::string state = task.currentState.substr(0, task.currentState.find(' '));
            // The parameter is unsigned char because tolower is undefined for negative char
            // values, which bytes outside ASCII can be.
            std::ranges::transform(state, state.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            container.state = state;
            container.status =
                task.error.empty() ? task.currentState : task.currentState + " (" + task.error + ")";
            containers.push_back(std::move(container));
        }
    }
    return containers;
}

// Searches from the end, so "velun_web.1" gives "velun_web" and dots earlier in the name stay. A
// name without a dot comes back whole.
std::string serviceOfTask(const TaskStatus& task) { return task.name.substr(0, task.name.rfind('.')); }

Result<std::vector<std::pair<std::string, UpdateState>>> parseUpdateStates(std::string_view jsonLines) {
    std::vector<std::pair<std::string, UpdateState>> states;
    auto read =
        forEachObject(jsonLines, "the services' update states", [&](const Json& object) -> Result<void> {
            const std::string name = text(object, "name");
            if (name.empty())
                return fail("could not read the services' update states: a service without a name");
            UpdateState update;
            // A null or missing "update" leaves the UpdateState empty, and the service is still
            // listed.
            if (auto found = object.find("update"); found != object.end() && found->is_object())
                update = {.state = text(*found, "State"),
                          .startedAt = text(*found, "StartedAt"),
                          .message = text(*found, "Message")};
            states.emplace_back(name, std::move(update));
            return {};
        });
    if (!read) return std::unexpected(read.error());
    return states;
}

// Runs two docker commands, first for the services and then for the tasks of all of them at once.
// An error from either, or from reading its output, fails the whole status.
Result<std::vector<ServiceStatus>> StackStatus(const std::string& stackName) {
    auto listed = process::readProcessOutput(
        {.argv = {"docker", "stack", "services", "--format", "{{json .}}", stackName}});
    if (!listed) return std::unexpected(listed.error());
    auto services = parseStackServices(*listed);
    // Returns a parse error as well as an empty list; "docker service ps" needs at least one
    // service name, so it is not run without any.
    if (!services || services->empty()) return services;

    // The filter leaves out tasks meant to be shut down, such as replaced ones, and --no-trunc
    // keeps long values like the error text whole.
    std::vector<std::string> argv = {"docker",     "service",   "ps",
                                     "--no-trunc", "--filter",  "desired-state=running",
                                     "--format",   "{{json .}}"};
    for (const auto& service : *services) argv.push_back(service.name);
    auto taskLines = process::readProcessOutput({.argv = std::move(argv)});
    if (!taskLines) return std::unexpected(taskLines.error());
    auto tasks = parseServiceTasks(*taskLines);
    if (!tasks) return std::unexpected(tasks.error());
    // Tasks of all services arrive in one list and are matched by exact service name; a task that
    // matches none is dropped. Within a service they keep docker's order.
    for (auto& task : *tasks) {
        for (auto& service : *services)
            if (service.name == serviceOfTask(task)) service.tasks.push_back(task);
    }
    return services;
}

Result<std::vector<std::pair<std::string, UpdateState>>> UpdateStates(
    const std::vector<std::string>& services) {
    // "docker service inspect" refuses to run without a name, so no services means an empty answer
    // and no child process.
    if (services.empty()) return std::vector<std::pair<std::string, UpdateState>>{};
    std::vector<std::string> argv = {"docker", "service", "inspect", "--format", kUpdateStatusFormat};
    argv.insert(argv.end(), services.begin(), services.end());
    auto inspected = process::readProcessOutput({.argv = std::move(argv)});
    if (!inspected) return std::unexpected(inspected.error());
    return parseUpdateStates(*inspected);
}

}  // namespace internal::docker::swarm
