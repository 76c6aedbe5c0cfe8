// Resolving the Docker context afresh at every call, so that a change of the
// variable or of the record takes effect at once.
#include "internal/docker/context.hpp"

#include <iostream>

#include "internal/common/whole_file.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/environment.hpp"
#include "internal/docker/paths.hpp"

namespace internal::docker {
namespace {

constexpr std::string_view kWslPrefix = "wsl:";

}  // namespace

Result<simpleConfig> loadConfigFromPath(const std::string& directory) {
    auto text = common::readWholeFile(config::configFilePath(directory));
    if (!text) return std::unexpected(text.error());
    auto context = config::parseDockerContext(*text);
    if (!context) return std::unexpected(context.error());
    return simpleConfig{.DockerContext = *context};
}

std::string resolveDockerContext(const std::string& installDir, bool announceRecord) {
    if (std::string fromVariable = dockerContextVariable(); !fromVariable.empty()) return fromVariable;
    // A missing or unreadable record just means the local engine.
    auto record = loadConfigFromPath(parentDirectory(installDir));
    if (!record || record->DockerContext.empty()) return {};
    if (announceRecord) std::cout << "→ Loaded docker context from config: " << record->DockerContext << "\n";
    return record->DockerContext;
}

bool isWslContext(std::string_view context) { return context.starts_with(kWslPrefix); }

std::string wslDistroOf(std::string_view context) {
    return isWslContext(context) ? std::string(context.substr(kWslPrefix.size())) : std::string();
}

}  // namespace internal::docker
