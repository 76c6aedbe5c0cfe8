// The platform's environment files, .env and velun.env: they hold its
// secrets, so every writer of them keeps them to their owner.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/common/letter_case.hpp"

namespace internal::common {

// The most open mode an environment file is ever written with.
inline constexpr mode_t kEnvironmentFileMode = 0600;

// Whether a file's name (its last element) is one of the two, in any letter case.
inline bool isEnvironmentFileName(std::string_view name) {
    const std::string lowered = lowerCase(std::string(name));
    return lowered == ".env" || lowered == "velun.env";
}

}  // namespace internal::common
