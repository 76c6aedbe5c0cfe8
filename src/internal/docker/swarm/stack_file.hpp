// The one Compose file a stack is deployed from: Compose's resolved file (JSON)
// made acceptable to `docker stack deploy`, with the stack's name and warnings
// for what Swarm ignores or cannot honour.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::docker::swarm {

using common::Result;

struct StackFile {
    std::string name;                   // the Compose project name, the stack's name
    std::string content;                // JSON, which `docker stack deploy` reads as YAML
    std::vector<std::string> warnings;  // one line each, naming the service and the key
};

// The project name when Compose's file names none.
inline constexpr const char* kDefaultStackName = "velun";

// Lower-case letters, digits, "-" and "_", beginning with a letter or digit:
// Compose's own rule for a project name, and safe as a stack name.
bool isValidStackName(std::string_view name);

// From `docker compose ... config --format json`: takes the project name
// ("name", else `fallbackName`), warns about keys Swarm ignores, depends_on
// conditions and bind mounts inside `projectDir` (written relative, so present
// on this machine only), and rewrites what the stack loader refuses: no "name",
// a "version" when there is none, depends_on as a list, published ports as
// numbers, no create_host_path. Fails on anything but a JSON object with services.
Result<StackFile> prepareStackFile(std::string_view resolvedJson, std::string_view projectDir,
                                   const std::string& fallbackName);

}  // namespace internal::docker::swarm
