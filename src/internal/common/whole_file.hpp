// Reading a file's whole content, or writing a whole buffer, in one call, with
// the operating system's reason (naming the path) when it fails.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::common {

// The whole content of `path`. Fails with "open <path>: <reason>" or
// "read <path>: <reason>" (a directory fails on the read).
Result<std::string> readWholeFile(const std::string& path);

// Writes all of `content` to `fd`, resuming after short writes and interruptions.
// Fails with "write <path>: <reason>", `path` being the name the error gives.
Result<void> writeAll(int fd, std::string_view content, const std::string& path);

}  // namespace internal::common
