// Replacing a file's whole content so that a crash or a full disk leaves either
// the old content or the new one, never a truncated mix.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::common {

// What to do when the file cannot be renamed over, as with a file that is itself
// a mount point (a container's bind-mounted /etc/hosts), or when no temporary
// file can be made beside it while the file itself is writable.
enum class WhenRenameImpossible {
    Fail,
    RewriteInPlace,  // overwrite the file itself from its start, the only way left; the new
                     // content's space is reserved first, so a full disk fails it untouched
};

// What a symbolic link at the path means.
enum class SymbolicLink {
    Replace,  // the link itself is replaced by a regular file; nothing is written through it
    Follow,   // the file it names gets the content, and the link stays (/etc/hosts)
};

// Writes `content` to a temporary file beside `path` (TemporaryFile, tag "tmp"),
// flushes it to disk, renames it over `path` and flushes the directory. An
// existing file keeps its permission bits and (where the process may set it) its
// owner; a new one gets 0644 less the umask. Our own temporary files that a kill
// left beside `path` more than a few minutes ago are removed first.
// Failures name `path`: "open <path>: <reason>", "write <path>: <reason>", ...
Result<void> replaceFileContent(const std::string& path, std::string_view content,
                                SymbolicLink link = SymbolicLink::Replace,
                                WhenRenameImpossible whenImpossible = WhenRenameImpossible::Fail);

// The same steps for a file the program owns outright (the record, the update
// journal): the new file is this process's user's, with 0644 less the umask,
// whatever owner and mode a file at `path` had (one planted there lends it
// nothing), and a link at `path` is replaced, never followed.
Result<void> replaceWithOwnFile(const std::string& path, std::string_view content);

}  // namespace internal::common
