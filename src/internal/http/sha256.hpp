// SHA-256 of a file, for checking a download before it is run.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::http {

// The file's digest as 64 lower-case hex digits; fails when it cannot be read
// or the download module, which computes it, cannot be loaded.
common::Result<std::string> sha256OfFile(const std::string& path);

}  // namespace internal::http
