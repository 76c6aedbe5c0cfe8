// The stack as the Swarm manager sees it: its services with their replicas,
// image and published ports, each service's tasks with their node and state,
// and a service's rolling-update state. The parsers are pure, so recorded
// outputs of docker test them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/containers.hpp"

namespace internal::docker::swarm {

using common::Result;

struct TaskStatus {
    std::string name;  // "<service>.<slot>" (or "<service>.<node id>" in global mode)
    std::string node;
    std::string desiredState;  // "Running", "Shutdown", ...
    std::string currentState;  // "Running 2 minutes ago", "Rejected 3 seconds ago", ...
    std::string error;

    bool operator==(const TaskStatus&) const = default;
};

struct ServiceStatus {
    std::string name;  // "<stack>_<service>"
    std::string mode;  // "replicated" or "global"
    std::string image;
    std::string ports;  // as docker shows them: "*:8080->80/tcp"
    int running = 0;
    int desired = 0;
    std::vector<TaskStatus> tasks;

    bool operator==(const ServiceStatus&) const = default;
};

// A service's UpdateStatus; an empty state means it was never updated.
struct UpdateState {
    std::string state;  // "updating", "completed", "paused", "rollback_started", ...
    std::string startedAt;
    std::string message;

    bool operator==(const UpdateState&) const = default;
};

enum class Rollout { InProgress, Done, Failed };

// "completed" is done, "updating" in progress, every other state (paused, any
// rollback) failed: a rolled-back update did not deliver what was deployed.
Rollout rolloutOf(const UpdateState& update);

// `docker stack services --format '{{json .}}'`: one JSON object a line.
Result<std::vector<ServiceStatus>> parseStackServices(std::string_view jsonLines);
// `docker service ps --format '{{json .}}'`: one JSON object a line.
Result<std::vector<TaskStatus>> parseServiceTasks(std::string_view jsonLines);
// The service a task belongs to: its name up to the last ".".
std::string serviceOfTask(const TaskStatus& task);
// Lines of {"name": <service name>, "update": <UpdateStatus or null>}, the
// format kUpdateStatusFormat makes `docker service inspect` print.
Result<std::vector<std::pair<std::string, UpdateState>>> parseUpdateStates(std::string_view jsonLines);

inline constexpr const char* kUpdateStatusFormat =
    R"({"name":{{json .Spec.Name}},"update":{{json .UpdateStatus}}})";

// One entry a task (a service without tasks gets one of its own, state
// "pending"), in the shape of Compose's containers: service without the
// "<stack>_" prefix, name the task's, state its current state's first word in
// lower case, status the current state with the task's error, and the node and
// the service's replicas.
std::vector<ContainerInfo> stackContainers(const std::string& stackName,
                                           const std::vector<ServiceStatus>& services);

// The stack's services with the tasks that should be running; an empty list
// when the stack has no services (stopped).
Result<std::vector<ServiceStatus>> StackStatus(const std::string& stackName);
// The update state of each named service.
Result<std::vector<std::pair<std::string, UpdateState>>> UpdateStates(
    const std::vector<std::string>& services);

}  // namespace internal::docker::swarm
