// The restore's check of the archive's volume names against the platform's
// rule. Every name and label here comes from the archive or the engine and is
// printed escaped.
#include "internal/backup/own_volumes.hpp"

#include <algorithm>
#include <iterator>

#include "internal/common/printable.hpp"
#include "internal/docker/compose_volumes.hpp"

namespace internal::backup {

namespace {

using common::fail;
using common::printable;

constexpr const char* kOnlyOwn =
    "; a restore replaces only the platform's own volumes, and nothing was changed";

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

// The manifest's volumes as the engine holds them now, with their labels.
Result<std::vector<VolumeInfo>> engineView(const Manifest& manifest, const docker::ResolvedContext& context) {
    VolumeSource source{
        .project = manifest.project, .swarm = manifest.swarm, .installDir = {}, .volumes = {}};
    for (const auto& volume : manifest.volumes) source.volumes.push_back(volume.name);
    auto onEngine = findVolumes(source, context);
    if (!onEngine)
        return common::failWrapped("could not check the backup's volumes on the engine: ", onEngine.error());
    return std::move(onEngine->volumes);
}

// Why `volume` is another project's: the engine's labels first, then the archive's own.
std::optional<std::string> otherOwnerText(const VolumeInfo& volume, const std::vector<VolumeInfo>& onEngine,
                                          const std::string& project) {
    const auto present = std::ranges::find(onEngine, volume.name, &VolumeInfo::name);
    if (present != onEngine.end())
        if (const auto owner = otherProjectOf(*present, project))
            return "the engine gives it to another project (" + printable(*owner) + ")";
    if (const auto owner = otherProjectOf(volume, project))
        return "the backup labels it for another project (" + printable(*owner) + ")";
    return std::nullopt;
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> othersVolumes(
    const Manifest& manifest, const docker::ResolvedContext& context) {
    auto onEngine = engineView(manifest, context);
    if (!onEngine) return std::unexpected(onEngine.error());
    std::vector<std::pair<std::string, std::string>> others;
    for (const auto& volume : manifest.volumes)
        if (auto why = otherOwnerText(volume, *onEngine, manifest.project))
            others.emplace_back(volume.name, *why);
    return others;
}

Result<void> checkOwnVolumes(const Manifest& manifest,
                             const std::optional<std::vector<std::string>>& composeVolumes,
                             const docker::ResolvedContext& context) {
    auto onEngine = engineView(manifest, context);
    if (!onEngine) return std::unexpected(onEngine.error());
    const char* projectLabel = manifest.swarm ? kStackNamespaceLabel : kComposeProjectLabel;
    for (const auto& volume : manifest.volumes) {
        const std::string shown = printable(volume.name);
        if (auto why = otherOwnerText(volume, *onEngine, manifest.project))
            return fail("the backup would replace volume " + shown + ", but " + *why + kOnlyOwn);
        const auto present = std::ranges::find(*onEngine, volume.name, &VolumeInfo::name);
        const bool named = std::ranges::find(docker::kPlatformVolumeNames, volume.name) !=
                           std::end(docker::kPlatformVolumeNames);
        const bool declared = composeVolumes && holds(*composeVolumes, volume.name);
        const bool labelled = present != onEngine->end() && present->labels.contains(projectLabel);
        if (!named && !declared && !labelled)
            return fail("the backup holds volume " + shown +
                        ", which its Compose file neither declares nor mounts" + kOnlyOwn);
    }
    return {};
}

}  // namespace internal::backup
