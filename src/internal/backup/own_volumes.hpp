// Which volumes a restore may make afresh: only the platform's own, as the
// archive's Compose file and the engine's labels both say. Another
// application's volume is refused, by name, before anything changes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/backup/backup.hpp"

namespace internal::backup {

// Refuses the first of the manifest's volumes that is not the platform's: one
// the engine or the archive itself labels for another project, or one that
// neither the archive's Compose file (`composeVolumes`; nothing when it could
// not be read) nor the project's label on the engine names and that is none of
// the three named volumes.
Result<void> checkOwnVolumes(const Manifest& manifest,
                             const std::optional<std::vector<std::string>>& composeVolumes,
                             const docker::ResolvedContext& context);

// The manifest's volumes that the engine or the archive labels for another
// project, each with why (for the log): a rollback leaves them as they are.
Result<std::vector<std::pair<std::string, std::string>>> othersVolumes(
    const Manifest& manifest, const docker::ResolvedContext& context);

}  // namespace internal::backup
