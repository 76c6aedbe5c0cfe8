// Replacing a file's whole content so that a crash or a full disk leaves either
// the old content or the new one, never a truncated mix.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::common {

// What to do when the file cannot be renamed over, as with a file that is itself
// a mount point (a container's bind-mounted /etc/hosts).
enum class WhenRenameImpossible {
    Fail,
    RewriteInPlace,  // truncate and rewrite the file itself, the only way left
};

// Writes `content` to a temporary file beside `path`, flushes it to disk, renames
// it over `path` and flushes the directory. An existing file keeps its permission
// bits and (where the process may set it) its owner; a new one gets 0644 less the
// umask. A symbolic link is followed, so the link stays and its target changes.
// Failures name `path`: "open <path>: <reason>", "write <path>: <reason>", ...
Result<void> replaceFileContent(const std::string& path, std::string_view content,
                                WhenRenameImpossible whenImpossible = WhenRenameImpossible::Fail);

}  // namespace internal::common
