// The Swarm manager check on `docker info`.
#include "internal/docker/swarm/swarm.hpp"

#include <nlohmann/json.hpp>

#include "internal/process/process.hpp"

namespace internal::docker::swarm {

using common::fail;

bool isSwarmContext(std::string_view context) { return context == kSwarmContext; }

// Parsing is kept apart from running docker so that it can be fed recorded output. Unreadable
// output and an engine that is no manager give different messages.
Result<void> checkSwarmManagerInfo(std::string_view infoJson) {
    const auto info = nlohmann::json::parse(infoJson, nullptr, false);
    if (info.is_discarded() || !info.is_object())
        return fail("could not read the Swarm state: docker info did not answer with a JSON object");
    const auto swarm = info.find("Swarm");
    if (swarm == info.end() || !swarm->is_object()) return fail(std::string(kNotSwarmManagerMessage));
    const auto state = swarm->find("LocalNodeState");
    const auto control = swarm->find("ControlAvailable");
    // Both fields are checked for presence and type first, as get<bool> would throw on a
    // non-boolean. A worker node is "active" with ControlAvailable false, so the state alone does
    // not prove a manager.
    const bool active = state != swarm->end() && state->is_string() && *state == "active";
    const bool manager = control != swarm->end() && control->is_boolean() && control->get<bool>();
    if (!active || !manager) return fail(std::string(kNotSwarmManagerMessage));
    return {};
}

// The prefix marks a failure to ask the engine; a failed judgement of its answer is passed on
// unchanged.
Result<void> CheckSwarmManager() {
    auto info = process::readProcessOutput({.argv = {"docker", "info", "--format", "{{json .}}"}});
    if (!info)
        return common::failWrapped("could not ask the Docker engine for its Swarm state: ", info.error());
    return checkSwarmManagerInfo(*info);
}

}  // namespace internal::docker::swarm
