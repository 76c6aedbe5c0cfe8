// Digests of a file: SHA-256, for checking a download before it is run, and
// git's blob id, for telling a deployment file from the one downloaded.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::http {

// The file's digest as 64 lower-case hex digits; fails when it cannot be read
// or the download module, which computes it, cannot be loaded.
common::Result<std::string> sha256OfFile(const std::string& path);

// The id git (and GitHub's listing) gives the file's content as a blob, 40
// lower-case hex digits; never follows a link. Fails as sha256OfFile does.
common::Result<std::string> gitBlobShaOfFile(const std::string& path);

}  // namespace internal::http
