// Lexical path handling for the installation directory: the three files formed
// from it and the record directory above it, always in normalised form.
#pragma once

#include <string>
#include <string_view>

namespace internal::docker {

// The path with doubled separators and "." elements removed, ".." folded into
// its parent and no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// `directory` and `name` joined by one separator, cleaned ("" directory: just `name`).
std::string joinPath(std::string_view directory, std::string_view name);
// Everything before the last separator, cleaned ("." when there is no separator).
std::string parentDirectory(std::string_view path);

}  // namespace internal::docker
