// The whole setup-file download: the installation directory, the listing, and
// the deployment files picked from it by name.
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "internal/common/directories.hpp"
#include "internal/common/letter_case.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/downloader.hpp"

namespace internal::downloader {
namespace {

using common::fail;
using common::failWrapped;

constexpr mode_t kInstallDirMode = 0755;

// The deployment files, in lower case; the repository may spell them in any letter case.
constexpr std::array<std::string_view, 5> kWantedNames = {
    "compose.yaml", "docker-compose.yaml", "docker-compose.yml", ".env", "velun.env",
};

bool isWanted(const std::string& name) {
    const std::string lowered = common::lowerCase(name);
    return std::any_of(kWantedNames.begin(), kWantedNames.end(),
                       [&](std::string_view wanted) { return lowered == wanted; });
}

}  // namespace

Result<std::string> DownloadLatest(const std::string& baseDir, bool verbose) {
    initialize();
    auto installDir = common::systemPath(common::joinPath(baseDir, kInstallDirName));
    if (!installDir) return failWrapped("failed to create ZiruRuvez directory: ", installDir.error());
    if (auto made = common::makeDirectories(*installDir, kInstallDirMode); !made)
        return failWrapped("failed to create ZiruRuvez directory: ", made.error());
    if (verbose) common::printOutput("Downloading files to: " + *installDir + "\n");

    auto listing = fetchZiruRuvezFiles();
    if (!listing) return failWrapped("failed to fetch ZiruRuvez files: ", listing.error());

    int downloaded = 0;
    // Each wanted name once, whatever its letter case: a listing repeating a
    // name thousands of times must not cost thousands of downloads.
    std::set<std::string> attempted;
    for (const githubFile& file : *listing) {
        if (file.Type != "file") continue;
        // Names come from the server: shown with their control characters escaped.
        const std::string shown = common::printable(file.Name);
        if (!isWanted(file.Name)) {
            if (verbose) common::printOutput("Skipping file: " + shown + "\n");
            continue;
        }
        if (!attempted.insert(common::lowerCase(file.Name)).second) {
            if (verbose) common::printOutput("Skipping repeated file: " + shown + "\n");
            continue;
        }
        if (verbose) common::printOutput("Downloading: " + shown + "\n");
        if (auto result = downloadFile(file.DownloadURL, common::joinPath(*installDir, file.Name), verbose);
            result) {
            ++downloaded;
            if (verbose) common::printOutput("✓ Downloaded: " + shown + "\n");
        } else if (verbose) {
            common::printOutput("Failed to download " + shown + ": " + result.error().message() + "\n");
        }
    }

    if (verbose && downloaded > 0)
        common::printOutput("Successfully downloaded " + std::to_string(downloaded) + " files\n");
    if (downloaded == 0) return fail("no required files were downloaded successfully");
    return *installDir;
}

}  // namespace internal::downloader
