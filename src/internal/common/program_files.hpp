// Files the program ships beside itself (the hosts helper, the download
// module), found from the program's own path, never through PATH or
// LD_LIBRARY_PATH.
#pragma once

#include <string>
#include <string_view>

namespace internal::common {

// The running program's folder joined with `relation` (fixed at build time),
// or "" when the program's own path cannot be read.
std::string besideProgram(std::string_view relation);

}  // namespace internal::common
