// The installation's containers as the engine reports them, read from Docker's
// structured (JSON) output only, and the engine's container events that tell
// when that list has changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

using common::Result;

// One container of the installation.
struct ContainerInfo {
    std::string service;  // the Compose service; "" when Docker does not say
    std::string name;     // the container's name
    std::string image;
    std::string state;   // Docker's word: "running", "exited", "restarting", "paused", "created", "dead"
    std::string health;  // "healthy", "unhealthy", "starting"; "" without a health check
    std::string ports;   // published ports as Docker writes them ("0.0.0.0:8080->80/tcp, ..."); "" for none
    std::string runningFor;  // how long ago it was created ("2 minutes ago"); "" when Docker does not say
    std::string status;      // Docker's status text ("Up 2 minutes (healthy)", "Exited (0) 3 hours ago")
    // A Swarm stack's task: the node it runs on and its service's replicas
    // ("running/desired"); both "" for a Compose container.
    std::string node;
    std::string replicas;
    // The container's ID as Docker gives it; "" for a Swarm task.
    std::string id;
    // The exit status of an exited container where Docker gives one as a
    // number (Compose's listing), else -1: the status text then says it.
    int exitCode = -1;

    bool operator==(const ContainerInfo&) const = default;
};

// The containers of the installation in `installDir`, sorted by service and name.
// For a Swarm installation (context "swarm") the stack's tasks that should run,
// with their nodes (swarm::ListStackContainers). Otherwise resolves the Docker context once and asks `docker
// compose ps --all --format json` on its route (the WSL route included); where that fails (a Compose without
// JSON output) it asks `docker ps` for the containers labelled with the
// installation directory. An unreachable engine gives "Docker engine not
// reachable: ..."; output that cannot be read gives an error saying what is wrong.
// With verbose on, the query is announced on the output stream.
Result<std::vector<ContainerInfo>> ListContainers(const std::string& installDir, bool verbose);
// The same with the context its operation has already resolved.
Result<std::vector<ContainerInfo>> ListContainers(const std::string& installDir,
                                                  const ResolvedContext& context, bool verbose);

// The same containers as the engine itself lists them by the installation's
// label (`docker ps` on the route of the Docker context), without starting
// Compose: one quick child, for a list read again at every change. A Swarm
// installation's list is its stack's tasks (swarm::ListStackContainers), since the
// manager alone knows every node's. Fails as ListContainers does.
Result<std::vector<ContainerInfo>> ListEngineContainers(const std::string& installDir);
// The same with the context its operation has already resolved.
Result<std::vector<ContainerInfo>> ListEngineContainers(const std::string& installDir,
                                                        const ResolvedContext& context);

// The output of `docker compose ps --all --format json`: one JSON array (Compose
// before 2.21) or one JSON object a line (2.21 and later); empty output is no container.
Result<std::vector<ContainerInfo>> parseComposePs(std::string_view output);

// The output of `docker ps --all --format '{{json .}}'`: one JSON object a line.
Result<std::vector<ContainerInfo>> parseDockerPs(std::string_view output);

// The directory Compose writes into its working_dir label for the installation:
// the absolute, cleaned installation directory on the local route; inside WSL
// the path as the distribution sees it, cleaned.
std::string projectDirectoryOf(const std::string& installDir, const std::string& dockerContext);

// "label=com.docker.compose.project.working_dir=<directory>": the filter that
// picks the containers Compose created for a project directory.
std::string projectFilter(const std::string& projectDirectory);

// The `docker ps` arguments (after the program name) that list the containers
// Compose created for `projectDirectory`, as JSON lines.
std::vector<std::string> dockerPsArguments(const std::string& projectDirectory);

// One container event of `docker events --format '{{json .}}'`.
struct ContainerEvent {
    std::string action;   // "start", "stop", "die", "health_status: healthy", ...
    std::string id;       // the container's ID
    std::string name;     // the container's name
    std::string service;  // its Compose (or Swarm) service; "" when Docker does not say

    bool operator==(const ContainerEvent&) const = default;
};

// The `docker events` arguments (after the program name) that report, as JSON
// lines, the container events that change the list: create, start, stop, die,
// destroy, pause, unpause, health changes, of the installation's containers only.
std::vector<std::string> containerEventsArguments(const std::string& projectDirectory);

// The same events of a Swarm stack's task containers, picked by the stack's
// label. The engine reports the containers it runs itself: on a cluster, those
// of the manager it is.
std::vector<std::string> stackEventsArguments(const std::string& stackName);

// The watcher child for the installation in `installDir`, on the route of
// `dockerContext` (resolveDockerContext): `docker events ...` on the local
// engine, or the same inside the WSL distribution. Its output is for the caller
// to read; it runs until stopped or until the engine goes away. For a Swarm
// installation the stack's name is found first, which runs Compose: call it
// off any thread that must stay responsive.
process::ProcessSpec buildContainerEventsCommand(const std::string& installDir,
                                                 const std::string& dockerContext);

// One line of that output. Fails with a line saying what is wrong for a line
// that is not a JSON object or not a container event.
Result<ContainerEvent> parseContainerEvent(std::string_view line);

}  // namespace internal::docker
