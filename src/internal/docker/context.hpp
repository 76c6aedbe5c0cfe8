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

// A context as resolved once for an operation, which passes it down.
struct ResolvedContext {
    std::string name;         // "" for none
    bool fromRecord = false;  // read from the record, not the variable
};

// The context for an installation directory: the variable when it is not empty,
// otherwise the record's, otherwise "". Prints nothing.
ResolvedContext resolveContext(const std::string& installDir);

// resolveContext's name. With `announceRecord`, a context taken from the record
// is printed as "→ Loaded docker context from config: ...".
std::string resolveDockerContext(const std::string& installDir, bool announceRecord);
// The announcement of a context taken from the record; nothing for one from the variable.
void announceRecordedContext(const ResolvedContext& context);

// True exactly for a context that begins with "wsl:" (case matters).
bool isWslContext(std::string_view context);
// The distribution named by a "wsl:" context, uncleaned.
std::string wslDistroOf(std::string_view context);

}  // namespace internal::docker
