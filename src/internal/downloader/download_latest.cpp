// The whole setup-file download: the installation directory, the listing, and
// the deployment files picked from it by name.
#include <sys/types.h>

#include <set>

#include "internal/common/directories.hpp"
#include "internal/common/letter_case.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/downloader/release_manifest.hpp"

namespace internal::downloader {
namespace {

using common::fail;
using common::failWrapped;

constexpr mode_t kInstallDirMode = 0755;

}  // namespace

Result<std::string> DownloadLatest(const std::string& baseDir, bool verbose) {
    return DownloadLatestInto(common::joinPath(baseDir, kInstallDirName), verbose);
}

Result<std::string> DownloadLatestInto(const std::string& dir, bool verbose) {
    initialize();
    auto installDir = common::systemPath(dir);
    if (!installDir) return failWrapped("failed to create ZiruRuvez directory: ", installDir.error());
    if (auto made = common::makeDirectories(*installDir, kInstallDirMode); !made)
        return failWrapped("failed to create ZiruRuvez directory: ", made.error());
    if (verbose) common::printOutput("Downloading files to: " + *installDir + "\n");

    auto listing = fetchZiruRuvezFiles();
    if (!listing) return failWrapped("failed to fetch ZiruRuvez files: ", listing.error());

    int downloaded = 0;
    std::vector<githubFile> fetched;
    // Each wanted name once, whatever its letter case: a listing repeating a
    // name thousands of times must not cost thousands of downloads.
    std::set<std::string> attempted;
    for (const githubFile& file : *listing) {
        if (file.Type != "file") continue;
        // Names come from the server: shown with their control characters escaped.
        const std::string shown = common::printable(file.Name);
        if (!isDeploymentFileName(file.Name)) {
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
            fetched.push_back(file);
            if (verbose) common::printOutput("✓ Downloaded: " + shown + "\n");
        } else if (verbose) {
            common::printOutput("Failed to download " + shown + ": " + result.error().message() + "\n");
        }
    }

    if (verbose && downloaded > 0)
        common::printOutput("Successfully downloaded " + std::to_string(downloaded) + " files\n");
    if (downloaded == 0) return fail("no required files were downloaded successfully");
    // What arrived, as the listing described it: a later check compares the live
    // listing with it. Without it the files are still good; the check then falls
    // back to the files themselves.
    if (auto noted = SaveManifest(*installDir, manifestOfListing(fetched)); !noted && verbose)
        common::printOutput(noted.error().message() + "\n");
    return *installDir;
}

}  // namespace internal::downloader
