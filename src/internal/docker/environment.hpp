// VELUN_DOCKER_CONTEXT, read and written through the shared environment lock.
// An operation sets it on its task thread, so it is an override: the process
// environment is never changed under the window's other threads.
#pragma once

#include <string>

#include "internal/common/environment.hpp"

namespace internal::docker {

inline constexpr const char* kDockerContextVariable = "VELUN_DOCKER_CONTEXT";

// The variable's value, or "" when unset.
inline std::string dockerContextVariable() { return common::environmentVariable(kDockerContextVariable); }
inline void setDockerContextVariable(const std::string& value) {
    common::overrideEnvironmentVariable(kDockerContextVariable, value);
}
// Unset from now on, for this program and its children, whatever it started with.
inline void unsetDockerContextVariable() {
    common::overrideEnvironmentVariableAsUnset(kDockerContextVariable);
}

}  // namespace internal::docker
