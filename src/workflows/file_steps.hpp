// File-system steps of the workflows, each giving an error value whose text
// names the operation and the path, as the log lines show it.
#pragma once

#include <string>

#include "internal/common/directories.hpp"
#include "internal/common/error.hpp"

namespace workflows {

using internal::common::Result;

// Creates `path` and any missing parents with `mode` (less the umask); an
// existing directory is fine.
using internal::common::makeDirectories;

// Copies the whole content of `source` over `destination`, atomically. A new
// destination gets 0644 (less the umask), an existing one keeps its permission
// bits, and neither gets more than the source has; the mode is set before the
// content is written. A read error leaves the destination untouched.
Result<void> copyFile(const std::string& source, const std::string& destination);

// Removes `path` with everything in it; a path that does not exist is fine.
Result<void> removeAll(const std::string& path);

// Whether anything is at `path`, a link counting as itself whether or not it
// leads anywhere (lstat's answer, not stat's). The one rule wherever a workflow
// decides whether to create, copy, move aside or remove: a dangling link is
// never taken for a free name, nor passed over as if nothing were there.
bool pathPresent(const std::string& path);

// Renames `from` to `to` ("rename <from> <to>: <reason>" on failure).
Result<void> renamePath(const std::string& from, const std::string& to);

}  // namespace workflows
