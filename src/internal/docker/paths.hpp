// The installation directory's paths (the three files formed from it and the
// record directory above it) use the shared lexical path helpers.
#pragma once

#include "internal/common/paths.hpp"

namespace internal::docker {

using common::joinPath;
using common::parentDirectory;

}  // namespace internal::docker
