// Path handling: paths joined and cut back to their parent, always in
// normalised form (what the program prints and passes on names no "." or "//"),
// and the one check a text passes before it names a file in a system call.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::common {

// `text` as a path for a system call. A system call takes a path up to its
// first NUL byte, so a text holding one would name another file than the one
// every check saw. Fails with "invalid path \"<text, escaped>\": it holds a NUL byte".
Result<std::string> systemPath(std::string_view text);

// The path with doubled separators and "." elements removed, ".." folded into
// its parent and no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// `directory` and `name` joined by one separator, cleaned ("" directory: just `name`).
std::string joinPath(std::string_view directory, std::string_view name);
// The cleaned path without its last element ("." when no separator is left).
std::string parentDirectory(std::string_view path);
// The cleaned path's last element ("/" for the root, "." for "").
std::string baseName(std::string_view path);

}  // namespace internal::common
