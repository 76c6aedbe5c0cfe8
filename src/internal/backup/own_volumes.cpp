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

}  // namespace

Result<void> checkOwnVolumes(const Manifest& manifest,
                             const std::optional<std::vector<std::string>>& composeVolumes,
                             const docker::ResolvedContext& context) {
    VolumeSource source{
        .project = manifest.project, .swarm = manifest.swarm, .installDir = {}, .volumes = {}};
    for (const auto& volume : manifest.volumes) source.volumes.push_back(volume.name);
    auto onEngine = findVolumes(source, context);
    if (!onEngine)
        return common::failWrapped("could not check the backup's volumes on the engine: ", onEngine.error());
    const char* projectLabel = manifest.swarm ? kStackNamespaceLabel : kComposeProjectLabel;
    for (const auto& volume : manifest.volumes) {
        const std::string shown = printable(volume.name);
        const auto present = std::ranges::find(onEngine->volumes, volume.name, &VolumeInfo::name);
        if (present != onEngine->volumes.end())
            if (const auto owner = otherProjectOf(*present, manifest.project))
                return fail("the backup would replace volume " + shown +
                            ", which the engine gives to another project (" + printable(*owner) + ")" +
                            kOnlyOwn);
        if (const auto owner = otherProjectOf(volume, manifest.project))
            return fail("the backup labels volume " + shown + " for another project (" + printable(*owner) +
                        ")" + kOnlyOwn);
        const bool named = std::ranges::find(docker::kPlatformVolumeNames, volume.name) !=
                           std::end(docker::kPlatformVolumeNames);
        const bool declared = composeVolumes && holds(*composeVolumes, volume.name);
        const bool labelled = present != onEngine->volumes.end() && present->labels.contains(projectLabel);
        if (!named && !declared && !labelled)
            return fail("the backup holds volume " + shown +
                        ", which its Compose file neither declares nor mounts" + kOnlyOwn);
    }
    return {};
}

}  // namespace internal::backup
