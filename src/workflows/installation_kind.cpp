#include "workflows/installation_kind.hpp"

#include <algorithm>

#include "internal/docker/swarm/swarm.hpp"

namespace workflows {

bool isStackInstallation(const internal::config::Config& record) {
    return internal::docker::swarm::isSwarmContext(record.DockerContext);
}

bool listsStack(const std::vector<internal::docker::ContainerInfo>& containers) {
    return std::ranges::any_of(containers, [](const internal::docker::ContainerInfo& container) {
        return !container.replicas.empty() || !container.node.empty();
    });
}

}  // namespace workflows
