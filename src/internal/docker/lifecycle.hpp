// Bringing the platform's containers up and down, removing them with their
// images, and deleting the platform's three data volumes.
#pragma once

#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"

namespace internal::docker {

using common::Result;

// `compose up -d --remove-orphans`, preparing the WSL distribution first on the WSL route.
Result<void> StartContainers(const std::string& installDir, bool verbose);
// `compose down`; on the WSL route the keepalive service is turned off afterwards.
Result<void> StopContainers(const std::string& installDir, bool verbose);
// The same two with the context their operation has already resolved.
Result<void> StartContainers(const std::string& installDir, const ResolvedContext& context, bool verbose);
Result<void> StopContainers(const std::string& installDir, const ResolvedContext& context, bool verbose);
// `docker compose down` twice in the installation directory, the second with volumes and local images.
Result<void> RemoveContainers(const std::string& installDir, bool verbose);
// `docker volume rm` for each platform volume; never fails.
Result<void> RemoveVelunVolumes(bool verbose);
// The same for the volumes named, in their order; never fails.
Result<void> RemoveVolumes(const std::vector<std::string>& volumes, bool verbose);

}  // namespace internal::docker
