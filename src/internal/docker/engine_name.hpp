// Which Docker engine the program talks to, in words an operator can show on
// screen: DOCKER_HOST without a password, or the Docker context's name.
#pragma once

#include <string>
#include <string_view>

namespace internal::docker {

// What describeEngine gives when nothing points docker elsewhere.
inline constexpr const char* kLocalDefaultEngine = "local (default)";

// DOCKER_HOST as process::withoutPassword shows it; else "context <DOCKER_CONTEXT>"; else "context
// <currentContext>" from the CLI's config.json text; else "local (default)".
std::string describeEngine(std::string_view dockerHost, std::string_view dockerContext,
                           std::string_view cliConfigJson);

// describeEngine from our environment and $DOCKER_CONFIG/config.json
// (default ~/.docker/config.json).
std::string CurrentEngine();

}  // namespace internal::docker
