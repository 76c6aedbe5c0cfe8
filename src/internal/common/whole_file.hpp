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

// The whole content of `path` when it is a regular file of at most `maxBytes`.
// It is opened without blocking (a FIFO planted there cannot hang the caller)
// and never read past the limit (a link to /dev/zero cannot exhaust memory).
// Fails with "open <path>: <reason>", "<path> is not a regular file" or
// "<path> is larger than <maxBytes> bytes".
Result<std::string> readRegularFile(const std::string& path, size_t maxBytes);

// readRegularFile for a file that must be the very one at `path`: a symbolic
// link there is refused ("open <path>: Too many levels of symbolic links"), never followed.
Result<std::string> readRegularFileNoFollow(const std::string& path, size_t maxBytes);

// Writes all of `content` to `fd`, resuming after short writes and interruptions.
// Fails with "write <path>: <reason>", `path` being the name the error gives.
Result<void> writeAll(int fd, std::string_view content, const std::string& path);

}  // namespace internal::common
