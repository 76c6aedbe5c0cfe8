// The process environment as the program shares it between threads: every
// read, every write and every snapshot handed to a child happens under one
// process-wide lock, since setenv may reallocate the environment under a reader.
// That lock covers only our own readers: Qt's and libcurl's getenv on other
// threads take none, so a variable the program sets while threads run is an
// override kept beside the environment, which setenv never touches.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace internal::common {

// Any variable's value, or "" when unset, read under the lock; an override wins.
std::string environmentVariable(const char* name);

// Sets a variable in the process environment under the lock, dropping any
// override of it: only while no other thread may read the environment (at
// start, between tests), as setenv may move it under any reader.
void setEnvironmentVariable(const char* name, const std::string& value);

// Sets or unsets a variable for this program's reads and its children from any
// thread: the process environment itself stays as it is.
void overrideEnvironmentVariable(const char* name, const std::string& value);
void overrideEnvironmentVariableAsUnset(const char* name);

// The whole environment with the overrides, as "NAME=value" entries, taken under the lock.
std::vector<std::string> environmentSnapshot();

// The lock itself, for code that must read the environment in a way of its own
// (the spawner, whose PATH search reads it); pair with environmentSnapshotLocked.
std::unique_lock<std::mutex> lockEnvironment();
// environmentSnapshot for a caller that already holds lockEnvironment().
std::vector<std::string> environmentSnapshotLocked();

}  // namespace internal::common
