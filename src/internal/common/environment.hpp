// The process environment as the program shares it between threads: every
// read, every write and every snapshot handed to a child happens under one
// process-wide lock, since setenv may reallocate the environment under a reader.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace internal::common {

// Any variable's value, or "" when unset, read under the lock.
std::string environmentVariable(const char* name);

// Sets a variable under the lock.
void setEnvironmentVariable(const char* name, const std::string& value);

// The whole environment as "NAME=value" entries, taken under the lock.
std::vector<std::string> environmentSnapshot();

// The lock itself, for code that must read the environment in a way of its own
// (the spawner, whose PATH search reads it); pair with environmentSnapshotLocked.
std::unique_lock<std::mutex> lockEnvironment();
// environmentSnapshot for a caller that already holds lockEnvironment().
std::vector<std::string> environmentSnapshotLocked();

}  // namespace internal::common
