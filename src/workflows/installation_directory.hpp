// Deleting and restoring the installation directory, the two places where a
// recorded path decides what is removed or moved.
#pragma once

#include <optional>
#include <string>

#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Result;

// Deletes the installation directory recursively. The path comes from a record
// file anyone may have edited and this may run as root, so it refuses an empty
// path, the file-system root, the home directory and any path whose last element
// is not "ZiruRuvez". A symbolic link is removed itself, never followed. A
// directory that does not exist counts as removed.
Result<void> removeInstallationDirectory(const std::string& installDir);

// After a failed download: clears whatever the download left at `installDir`
// (an empty directory is removed, anything else is renamed aside) and moves
// `backupDir` back to `installDir`. Gives the path the leftovers were moved to,
// if any. On failure the previous installation is still at `backupDir`.
Result<std::optional<std::string>> restoreBackup(const std::string& installDir, const std::string& backupDir);

}  // namespace workflows
