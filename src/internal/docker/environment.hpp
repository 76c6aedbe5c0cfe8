// The process environment as the program shares it between threads: every read
// and write of VELUN_DOCKER_CONTEXT, and every snapshot handed to a child,
// happens under one process-wide lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace internal::docker {

inline constexpr const char* kDockerContextVariable = "VELUN_DOCKER_CONTEXT";

// The variable's value, or "" when unset.
std::string dockerContextVariable();
void setDockerContextVariable(const std::string& value);

// Any variable's value, or "" when unset, read under the lock.
std::string environmentVariable(const char* name);

// The whole environment as "NAME=value" entries, taken under the lock.
std::vector<std::string> environmentSnapshot();

// The lock itself, for code that must read the environment in a way of its own
// (the spawner, whose PATH search reads it); pair with environmentSnapshotLocked.
std::unique_lock<std::mutex> lockEnvironment();
// environmentSnapshot for a caller that already holds lockEnvironment().
std::vector<std::string> environmentSnapshotLocked();

}  // namespace internal::docker
