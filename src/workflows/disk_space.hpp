// Free space before a workflow stops anything: how much a directory holds, how
// much a file system has free, and where the engine keeps its data when that
// is a directory of this machine.
#pragma once

#include <optional>
#include <string>

#include "internal/docker/context.hpp"

namespace workflows {

// What unprivileged writers may still use where `path` lies; nothing when it cannot be asked.
std::optional<unsigned long long> freeBytes(const std::string& path);
// The regular files under `dir`, added up (links not followed).
unsigned long long directorySize(const std::string& dir);
// "12 MiB", rounded up.
std::string mib(unsigned long long bytes);
// The engine's data root (`docker info`'s DockerRootDir) when the engine runs
// on this machine: the local route through a Unix socket, not WSL, not a
// remote DOCKER_HOST. Nothing otherwise or when the engine does not say.
std::optional<std::string> localEngineDataRoot(const internal::docker::ResolvedContext& context);

}  // namespace workflows
