// Whether an installation is a Docker Swarm stack rather than Compose on this
// machine: one rule for the workflows and both front ends.
#pragma once

#include <vector>

#include "internal/config/config.hpp"
#include "internal/docker/containers.hpp"

namespace workflows {

// The record says so: its Docker context is "swarm" (chosen at install).
bool isStackInstallation(const internal::config::Config& record);

// The same read from a list of containers, for a view that has only the list:
// a stack's tasks carry their service's replicas or the node they run on,
// which Compose's containers never have.
bool listsStack(const std::vector<internal::docker::ContainerInfo>& containers);

}  // namespace workflows
