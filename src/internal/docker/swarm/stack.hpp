// The platform as a Swarm stack: resolving its Compose files into one, deploying
// it, waiting for its services to run or roll over, and removing it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/swarm/stack_file.hpp"
#include "internal/docker/swarm/stack_status.hpp"

namespace internal::docker::swarm {

using common::Result;

// A line of progress for the operation log.
using Progress = std::function<void(const std::string&)>;

// How long and how often to ask the manager while waiting.
struct WaitLimits {
    std::chrono::milliseconds interval{1000};
    std::chrono::seconds limit{300};
    // WaitForRollout: how long after the deploy a service may still show the
    // update state it had before (or none) and yet be about to roll over. The
    // manager starts a changed service's rolling update a moment after the
    // deploy returns; one the deploy did not change never starts one.
    std::chrono::milliseconds updateStart{5000};
};

// The project name when the resolved file gives none: COMPOSE_PROJECT_NAME from
// our environment, else from velun.env, else from .env, else "velun".
std::string fallbackStackName(const std::string& installDir);

// `docker compose --env-file .env --env-file velun.env --file compose.yaml config
// --format json` in the installation directory, made into the stack's file.
Result<StackFile> ResolveStackFile(const std::string& installDir);

// The installation's stack (StackNameFor) as containers, sorted by service and name.
Result<std::vector<ContainerInfo>> ListStackContainers(const std::string& installDir);

// The stack's name without deploying: the resolved file's, or the fallback when
// the files cannot be resolved (so that a stop or removal still finds the stack).
std::string StackNameFor(const std::string& installDir);

// `docker stack deploy --compose-file - --prune <name>` with the file on standard
// input, in the installation directory. Gives docker's own output lines.
Result<std::vector<std::string>> DeployStack(const StackFile& stack, const std::string& installDir);

// Waits until every service of the stack runs its desired replicas; reports each
// service's count when it changes. Fails with the services still short when the
// wait runs out, or when the stack has no services at all.
Result<void> WaitForServices(const std::string& stackName, const Progress& progress,
                             const WaitLimits& limits);

// Follows the rolling update that a deploy started on each service whose update
// state differs from `before`, until every one has completed; a paused or
// rolled-back update fails naming the service, its state and docker's message.
// A service whose state is still the one in `before` (or none) counts as
// unchanged only once `limits.updateStart` has passed.
Result<void> WaitForRollout(const std::vector<std::pair<std::string, UpdateState>>& before,
                            const std::string& stackName, const Progress& progress, const WaitLimits& limits);

// `docker stack rm <name>`, then waits until the stack's services and networks
// are gone. Named volumes stay.
Result<void> RemoveStack(const std::string& stackName, const Progress& progress, const WaitLimits& limits);

}  // namespace internal::docker::swarm
