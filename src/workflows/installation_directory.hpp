// Deleting and restoring the installation directory, the two places where a
// recorded path decides what is removed or moved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Result;

// An update leaves the previous installation directory beside it under this suffix.
inline constexpr const char* kBackupSuffix = ".backup";
// An update downloads beside the installation under this suffix first, so that
// the new files are complete before anything stops and take its place by a rename.
inline constexpr const char* kStagingSuffix = ".staging";
// A rollback keeps the release it leaves beside the installation under this suffix.
inline constexpr const char* kRolledBackSuffix = ".rolled-back";

// The recorded installation directory comes from a file anyone may have edited,
// and the program may run as root, so before it is deleted or moved aside this
// refuses an empty path, one holding a control character (NUL included), the
// file-system root, the home directory and any path whose last element is not
// "ZiruRuvez" ("refusing to delete ...").
Result<void> checkInstallationPath(const std::string& installDir);

// Deletes the installation directory recursively once checkInstallationPath
// passes. A symbolic link is removed itself, never followed, and none inside is
// followed either. A directory that does not exist counts as removed.
Result<void> removeInstallationDirectory(const std::string& installDir);

// After a failed download: clears whatever the download left at `installDir`
// (an empty directory is removed, anything else is renamed aside) and moves
// `backupDir` back to `installDir`. Gives the path the leftovers were moved to,
// if any. On failure the previous installation is still at `backupDir`.
Result<std::optional<std::string>> restoreBackup(const std::string& installDir, const std::string& backupDir);

// What updates left beside `installDir`: its backup, backups kept aside
// (".backup.kept", ".backup.kept-2", ...), downloads moved aside
// (".incomplete", ".incomplete-2", ...), a staged download (".staging") and
// releases a rollback left (".rolled-back", ...), those present, in name order; none
// when checkInstallationPath refuses `installDir`.
std::vector<std::string> updateLeftovers(const std::string& installDir);

// Renames the staged files (`newDir` + ".staging") to `newDir`. Whatever is in
// the way there (a directory of an earlier installation when the working
// directory changed) is moved aside to "<newDir>.old" (or "-2", ...), an empty
// directory removed; gives where it went, if anywhere.
Result<std::optional<std::string>> placeStagedFiles(const std::string& newDir);

// Moves each file staged in `installDir` + ".staging" over the file of the same
// name in `installDir` (an existing directory), one rename each, then removes the
// emptied staging directory. Killed between two renames, every file is whole,
// the old one or the new one; what stays staged goes with the next download.
Result<void> moveStagedFilesInto(const std::string& installDir);

// `path` + `suffix`, or with "-2", "-3", ... appended, whichever nothing occupies yet.
std::string freeAsideName(const std::string& path, const std::string& suffix);

}  // namespace workflows
