// The Docker context: where Docker commands run (the local engine, or a WSL
// distribution for a "wsl:" context), read from VELUN_DOCKER_CONTEXT or else
// from the installation record beside the installation directory.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// The one field of the installation record that this subsystem reads.
struct simpleConfig {
    std::string DockerContext;  // "docker_context"
};

// Reads <directory>/.velun-config.json; read and parse errors come back unwrapped.
Result<simpleConfig> loadConfigFromPath(const std::string& directory);

// The context for an installation directory: the variable when it is not empty,
// otherwise the record's, otherwise "". With `announceRecord`, a context taken
// from the record is printed as "→ Loaded docker context from config: ...".
std::string resolveDockerContext(const std::string& installDir, bool announceRecord);

// True exactly for a context that begins with "wsl:" (case matters).
bool isWslContext(std::string_view context);
// The distribution named by a "wsl:" context, uncleaned.
std::string wslDistroOf(std::string_view context);

}  // namespace internal::docker
