// Staged download and the environment files carried over to it.
#include "workflows/staged_download.hpp"

#include "internal/common/paths.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/manager.hpp"

namespace workflows {

Result<std::string> downloadStaged(const std::string& installDir, bool verbose) {
    if (auto allowed = checkInstallationPath(installDir); !allowed) return std::unexpected(allowed.error());
    const std::string stagingDir = installDir + kStagingSuffix;
    if (auto cleared = removeAll(stagingDir); !cleared) return std::unexpected(cleared.error());
    return internal::downloader::DownloadLatestInto(stagingDir, verbose);
}

bool carryEnvironmentFiles(Manager& manager, const std::string& installDir, const std::string& stagingDir) {
    manager.logInfo("Restoring environment files...");
    bool allRestored = true;
    for (const std::string name : {".env", "velun.env"}) {
        const std::string kept = internal::common::joinPath(installDir, name);
        // A kept link that leads nowhere is reported as not restored, not passed over.
        if (!pathPresent(kept)) continue;
        if (auto copied = copyFile(kept, internal::common::joinPath(stagingDir, name)); copied) {
            manager.logSuccess("Restored " + name + " file");
        } else {
            allRestored = false;
            manager.logWarning("Failed to restore " + name + ": " + copied.error().message());
        }
    }
    return allRestored;
}

}  // namespace workflows
