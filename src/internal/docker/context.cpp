// Resolving the Docker context afresh at every call, so that a change of the
// variable or of the record takes effect at once.
#include "internal/docker/context.hpp"

#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/environment.hpp"

namespace internal::docker {
namespace {

constexpr std::string_view kWslPrefix = "wsl:";

}  // namespace

Result<simpleConfig> loadConfigFromPath(const std::string& directory) {
    auto text = config::readConfigText(config::configFilePath(directory));
    if (!text) return std::unexpected(text.error());
    auto context = config::parseDockerContext(*text);
    if (!context) return std::unexpected(context.error());
    return simpleConfig{.DockerContext = *context};
}

ResolvedContext resolveContext(const std::string& installDir) {
    if (std::string fromVariable = dockerContextVariable(); !fromVariable.empty())
        return {.name = fromVariable};
    // A missing or unreadable record just means the local engine.
    auto record = loadConfigFromPath(common::parentDirectory(installDir));
    if (!record || record->DockerContext.empty()) return {};
    return {.name = record->DockerContext, .fromRecord = true};
}

void announceRecordedContext(const ResolvedContext& context) {
    if (context.fromRecord)
        common::printOutput("→ Loaded docker context from config: " + context.name + "\n");
}

std::string resolveDockerContext(const std::string& installDir, bool announceRecord) {
    const ResolvedContext context = resolveContext(installDir);
    if (announceRecord) announceRecordedContext(context);
    return context.name;
}

bool isWslContext(std::string_view context) { return context.starts_with(kWslPrefix); }

std::string wslDistroOf(std::string_view context) {
    return isWslContext(context) ? std::string(context.substr(kWslPrefix.size())) : std::string();
}

}  // namespace internal::docker
