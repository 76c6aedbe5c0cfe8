// Creating a directory with its missing parents (mkdir -p), with the element
// that could not be made named in the error.
#pragma once

#include <sys/types.h>

#include <string>

#include "internal/common/error.hpp"

namespace internal::common {

// Creates `path` and any missing parents with `mode` (less the umask); an
// existing directory is fine. Fails with "mkdir <element>: <reason>", naming
// the first element that is not and cannot become a directory, or with
// systemPath's error for a text holding NUL.
Result<void> makeDirectories(const std::string& path, mode_t mode);

// Whether `path` names an existing directory (following links); false for a
// text holding NUL and whenever it cannot be looked at.
bool isDirectory(const std::string& path);

}  // namespace internal::common
