// VELUN_DOCKER_CONTEXT, read and written through the shared environment lock.
#pragma once

#include <string>

#include "internal/common/environment.hpp"

namespace internal::docker {

inline constexpr const char* kDockerContextVariable = "VELUN_DOCKER_CONTEXT";

// The variable's value, or "" when unset.
inline std::string dockerContextVariable() { return common::environmentVariable(kDockerContextVariable); }
inline void setDockerContextVariable(const std::string& value) {
    common::setEnvironmentVariable(kDockerContextVariable, value);
}

}  // namespace internal::docker
