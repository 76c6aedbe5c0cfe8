// Naming the engine the way docker chooses it: DOCKER_HOST first, then
// DOCKER_CONTEXT, then the context the CLI was told to use.
#include "internal/docker/engine_name.hpp"

#include <nlohmann/json.hpp>

#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/environment.hpp"

namespace internal::docker {
namespace {

// A URL's "user:password@" becomes "user@"; nothing else changes.
std::string withoutPassword(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    const std::string_view authority = address.substr(authorityStart, authorityEnd == std::string_view::npos
                                                                         ? std::string_view::npos
                                                                         : authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) return std::string(address);
    std::string shown(address.substr(0, authorityStart));
    shown += userInfo.substr(0, colon);
    shown += address.substr(authorityStart + at);
    return shown;
}

}  // namespace

std::string describeEngine(std::string_view dockerHost, std::string_view dockerContext,
                           std::string_view cliConfigJson) {
    if (!dockerHost.empty()) return withoutPassword(dockerHost);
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
    std::string configDir = environmentVariable("DOCKER_CONFIG");
    if (configDir.empty()) configDir = common::joinPath(environmentVariable("HOME"), ".docker");
    auto config = common::readWholeFile(common::joinPath(configDir, "config.json"));
    return describeEngine(environmentVariable("DOCKER_HOST"), environmentVariable("DOCKER_CONTEXT"),
                          config ? *config : std::string());
}

}  // namespace internal::docker
