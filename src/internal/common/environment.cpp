// One lock over the process environment, which setenv may reallocate under a reader.
#include "internal/common/environment.hpp"

#include <unistd.h>

#include <cstdlib>

namespace internal::common {
namespace {

std::mutex& environmentMutex() {
    // Built on first use, so another file's static initialiser can already lock it.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::unique_lock<std::mutex> lockEnvironment() { return std::unique_lock(environmentMutex()); }

std::string environmentVariable(const char* name) {
    auto lock = lockEnvironment();
    const char* value = std::getenv(name);
    // Copied before the lock goes: a later setenv may overwrite or free what getenv points to.
    return value == nullptr ? std::string() : std::string(value);
}

void setEnvironmentVariable(const char* name, const std::string& value) {
    auto lock = lockEnvironment();
    ::setenv(name, value.c_str(), 1);
}

// Takes no lock: the mutex is not recursive, so a second lock on the same thread would deadlock.
std::vector<std::string> environmentSnapshotLocked() {
    std::vector<std::string> entries;
    // environ itself may be null, as after clearenv; the snapshot is then empty.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> environmentSnapshot() {
    auto lock = lockEnvironment();
    return environmentSnapshotLocked();
}

}  // namespace internal::common
