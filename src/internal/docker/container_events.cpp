// Watching the installation's containers: the `docker events` command on the
// route of the Docker context, and its JSON lines read as ContainerEvent.
#include "internal/docker/compose.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/json_fields.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

using common::fail;
using nlohmann::json;

// The events after which the list of containers or one of its columns differs.
constexpr const char* kWatchedEvents[] = {"create",  "start", "restart", "stop",   "die", "kill",
                                          "destroy", "pause", "unpause", "rename", "oom", "health_status"};

// Docker joins filters of the same key with "or" and different keys with "and", so this selects
// container events that carry the label and have one of the watched actions. The format prints one
// JSON object a line, which is what parseContainerEvent takes.
std::vector<std::string> eventsArguments(const std::string& labelFilter) {
    std::vector<std::string> arguments = {"events",         "--format", "{{json .}}", "--filter",
                                          "type=container", "--filter", labelFilter};
    for (const char* event : kWatchedEvents) {
        arguments.push_back("--filter");
        arguments.push_back(std::string("event=") + event);
    }
    return arguments;
}

}  // namespace

// Used both here and by dockerPsArguments, so the watch and the list select the same containers.
// Docker compares the label's value as exact text: the directory must be spelled just as Compose
// recorded it.
std::string projectFilter(const std::string& projectDirectory) {
    return "label=com.docker.compose.project.working_dir=" + projectDirectory;
}

std::vector<std::string> containerEventsArguments(const std::string& projectDirectory) {
    return eventsArguments(projectFilter(projectDirectory));
}

std::vector<std::string> stackEventsArguments(const std::string& stackName) {
    return eventsArguments("label=com.docker.stack.namespace=" + stackName);
}

process::ProcessSpec buildContainerEventsCommand(const std::string& installDir,
                                                 const std::string& dockerContext) {
    std::vector<std::string> docker = {"docker"};
    // The context decides two separate things: first which label marks the installation's
    // containers, the stack's name or the project directory, and then below whether docker runs
    // directly or inside WSL.
    const auto arguments = swarm::isSwarmContext(dockerContext)
                               ? stackEventsArguments(swarm::StackNameFor(installDir))
                               : containerEventsArguments(projectDirectoryOf(installDir, dockerContext));
    docker.insert(docker.end(), arguments.begin(), arguments.end());
    if (!isWslContext(dockerContext)) return {.argv = std::move(docker)};
    // bash -c takes the whole command as one string. Without the quoting the shell would split
    // "{{json .}}" at its space.
    return {.argv = wslArgv(wslDistroOf(dockerContext), {"bash", "-c", shellQuoteAll(docker)})};
}

Result<ContainerEvent> parseContainerEvent(std::string_view line) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check turns into an error.
    const auto object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return fail("docker events gave a line that is not JSON: " + excerpt(line));
    auto type = textField(object, "Type");
    auto action = textField(object, "Action");
    if (!type || !action) return fail("docker events gave an event of unknown shape: " + excerpt(line));
    if (*type != "container" || action->empty())
        return fail("docker events gave something other than a container event: " + excerpt(line));

    // From here on nothing fails. Type and action are settled, and a detail that is missing or of
    // the wrong type leaves its field empty, so an event without an "Actor" still reports its
    // action.
    ContainerEvent event{.action = *action, .id = {}, .name = {}, .service = {}};
    const auto actor = object.find("Actor");
    if (actor == object.end() || !actor->is_object()) return event;
    auto id = textField(*actor, "ID");
    if (id) event.id = *id;
    if (const auto attributes = actor->find("Attributes");
        attributes != actor->end() && attributes->is_object()) {
        if (auto name = textField(*attributes, "name")) event.name = *name;
        // A Swarm task's container names its service under Swarm's own label.
        for (const char* label : {"com.docker.compose.service", "com.docker.swarm.service.name"}) {
            // An empty label counts as absent and lets the next one be tried; when both are
            // filled, Compose's label wins.
            if (auto service = textField(*attributes, label); service && !service->empty()) {
                event.service = *service;
                break;
            }
        }
    }
    return event;
}

}  // namespace internal::docker
