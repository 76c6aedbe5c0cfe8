// Naming the engine the way docker chooses it: DOCKER_HOST first, then
// DOCKER_CONTEXT, then the context the CLI was told to use.
#include "internal/docker/engine_name.hpp"

#include <nlohmann/json.hpp>

#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/process/docker_host_secret.hpp"

namespace internal::docker {

std::string describeEngine(std::string_view dockerHost, std::string_view dockerContext,
                           std::string_view cliConfigJson) {
    if (!dockerHost.empty()) return process::withoutPassword(dockerHost);
    if (!dockerContext.empty()) return "context " + std::string(dockerContext);
    const auto config = nlohmann::json::parse(cliConfigJson, nullptr, false);
    if (config.is_object()) {
        auto current = config.find("currentContext");
        if (current != config.end() && current->is_string() && !current->get<std::string>().empty() &&
            *current != "default")
            return "context " + current->get<std::string>();
    }
    return kLocalDefaultEngine;
}

std::string CurrentEngine() {
    std::string configDir = common::environmentVariable("DOCKER_CONFIG");
    if (configDir.empty()) configDir = common::joinPath(common::environmentVariable("HOME"), ".docker");
    auto config = common::readWholeFile(common::joinPath(configDir, "config.json"));
    return describeEngine(common::environmentVariable("DOCKER_HOST"),
                          common::environmentVariable("DOCKER_CONTEXT"), config ? *config : std::string());
}

}  // namespace internal::docker
