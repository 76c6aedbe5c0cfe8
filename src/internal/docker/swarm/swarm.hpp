// The Swarm route: how the installation record marks it, and the check that
// the engine we talk to can deploy a stack (a Swarm manager).
#pragma once

#include <string_view>

#include "internal/common/error.hpp"

namespace internal::docker::swarm {

using common::Result;

// The record's Docker context of an installation deployed as a Swarm stack.
// Programs that know no Swarm route read it as the local engine, like "native".
inline constexpr std::string_view kSwarmContext = "swarm";

// True exactly for "swarm" (case matters, as for "wsl:").
bool isSwarmContext(std::string_view context);

inline constexpr std::string_view kNotSwarmManagerMessage =
    "This Docker engine is not a Swarm manager. Run 'docker swarm init' on it, or point DOCKER_HOST at a "
    "manager.";

// Judges the output of `docker info --format '{{json .}}'`: a manager has
// Swarm.LocalNodeState "active" and Swarm.ControlAvailable true. Anything else
// fails with kNotSwarmManagerMessage; output that is not such JSON says so.
Result<void> checkSwarmManagerInfo(std::string_view infoJson);

// Asks the engine (DOCKER_HOST / DOCKER_CONTEXT as for docker itself) and judges it.
Result<void> CheckSwarmManager();

}  // namespace internal::docker::swarm
