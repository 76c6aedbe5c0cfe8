// Lexical path handling: paths joined and cut back to their parent, always in
// normalised form (what the program prints and passes on names no "." or "//").
#pragma once

#include <string>
#include <string_view>

namespace internal::common {

// The path with doubled separators and "." elements removed, ".." folded into
// its parent and no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// `directory` and `name` joined by one separator, cleaned ("" directory: just `name`).
std::string joinPath(std::string_view directory, std::string_view name);
// The cleaned path without its last element ("." when no separator is left).
std::string parentDirectory(std::string_view path);

}  // namespace internal::common
