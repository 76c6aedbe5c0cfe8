// Who may have prepared what a workflow is about to change. The program may
// run as root in a folder it did not make: before it deletes, moves, writes or
// starts anything there, the places it acts on must be its own
// (internal/common/trusted_path.hpp), and what is missing is said plainly.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Result;

// The working directory (a link to it passes when the link and its target
// do), the record, the update, rollback and restore journals, the lock
// file and the history in it, the snapshot folder and each entry in it, then its
// installation directory "ZiruRuvez" and the recorded one `installDir` (when
// not empty and elsewhere), each with its parent and the update's backup
// beside it: each either missing or owned by a trusted user,
// writable by no one else, and (but for the working directory) no link.
// Fails with the first objection, naming the path, its owner and its mode.
Result<void> checkTrustedPlaces(const std::string& workDir, const std::string& installDir);

// Only the places of `installDir`: its parent, itself and its backup.
Result<void> checkTrustedInstallationDirectory(const std::string& installDir);

// Fails with "the installation directory <path> is missing" when nothing is at `installDir`.
Result<void> requireInstallationDirectory(const std::string& installDir);

}  // namespace workflows
