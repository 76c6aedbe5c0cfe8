// Reading a file's whole content in one call, with the operating system's
// reason (naming the path) when it fails.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::common {

// The whole content of `path`. Fails with "open <path>: <reason>" or
// "read <path>: <reason>" (a directory fails on the read).
Result<std::string> readWholeFile(const std::string& path);

}  // namespace internal::common
