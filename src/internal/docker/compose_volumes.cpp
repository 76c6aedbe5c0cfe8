// Reading the volumes out of Compose's resolved file. Every name comes from a
// file that may be hostile: only names Docker itself would take are given back.
#include "internal/docker/compose_volumes.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "internal/common/printable.hpp"
#include "internal/docker/compose.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

using common::fail;
using common::failWrapped;
using nlohmann::json;

// The source of a service's mount when it is a named volume; "" for binds,
// anonymous volumes and tmpfs.
std::string mountedVolume(const json& mount) {
    if (mount.is_string()) {
        const std::string text = mount.get<std::string>();
        const auto colon = text.find(':');
        if (colon == std::string::npos) return {};  // "/data": anonymous
        const std::string source = text.substr(0, colon);
        // A path (absolute, relative or home) is a bind mount.
        if (source.empty() || source.front() == '/' || source.front() == '.' || source.front() == '~')
            return {};
        return source;
    }
    if (!mount.is_object()) return {};
    const auto type = mount.find("type");
    const auto source = mount.find("source");
    if (type == mount.end() || !type->is_string() || type->get<std::string>() != "volume") return {};
    if (source == mount.end() || !source->is_string()) return {};
    return source->get<std::string>();
}

}  // namespace

bool isVolumeName(std::string_view name) {
    if (name.empty() || name.size() > 255 || !std::isalnum(static_cast<unsigned char>(name.front())))
        return false;
    return std::ranges::all_of(name, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

Result<std::vector<std::string>> composeVolumeNames(std::string_view resolvedJson,
                                                    const std::string& project) {
    const auto document = json::parse(resolvedJson, nullptr, false);
    if (!document.is_object() || !document.contains("services") || !document["services"].is_object())
        return fail("Compose gave no services");
    const json declared = document.contains("volumes") && document["volumes"].is_object()
                              ? document["volumes"]
                              : json::object();
    std::string prefix = project;
    if (prefix.empty() && document.contains("name") && document["name"].is_string())
        prefix = document["name"].get<std::string>();
    std::vector<std::string> names;
    auto add = [&](const std::string& key) -> Result<void> {
        std::string name = prefix + "_" + key;
        if (const auto found = declared.find(key); found != declared.end() && found->is_object()) {
            const auto external = found->find("external");
            const bool isExternal =
                external != found->end() &&
                (external->is_object() || (external->is_boolean() && external->get<bool>()));
            if (isExternal) name = key;
            // 1.29 and older files: "external: {name: ...}".
            if (isExternal && external->is_object() && external->contains("name") &&
                (*external)["name"].is_string())
                name = (*external)["name"].get<std::string>();
            if (const auto given = found->find("name"); given != found->end() && given->is_string())
                name = given->get<std::string>();
        }
        if (!isVolumeName(name))
            return fail("the Compose file names a volume Docker would not take: " + common::printable(name));
        names.push_back(std::move(name));
        return {};
    };
    for (const auto& [key, value] : declared.items())
        if (auto added = add(key); !added) return std::unexpected(added.error());
    for (const auto& [service, definition] : document["services"].items()) {
        if (!definition.is_object() || !definition.contains("volumes") || !definition["volumes"].is_array())
            continue;
        for (const auto& mount : definition["volumes"]) {
            const std::string source = mountedVolume(mount);
            if (!source.empty())
                if (auto added = add(source); !added) return std::unexpected(added.error());
        }
    }
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Result<std::vector<std::string>> ComposeFileVolumes(const std::string& installDir, const std::string& project,
                                                    const ResolvedContext& context) {
    if (isWslContext(context.name)) return std::vector<std::string>{};
    std::vector<std::string> arguments = {"config", "--format", "json"};
    if (!project.empty()) arguments.insert(arguments.begin(), {"--project-name", project});
    auto resolved = process::readProcessOutput(buildDockerComposeCommand(installDir, arguments));
    if (!resolved) return failWrapped("could not read the Compose file's volumes: ", resolved.error());
    auto names = composeVolumeNames(*resolved, project);
    if (!names) return failWrapped("could not read the Compose file's volumes: ", names.error());
    return names;
}

}  // namespace internal::docker
