// One lock over the process environment, which setenv may reallocate under a reader.
#include "internal/common/environment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace internal::common {
namespace {

// Built on first use, so a caller running during another file's static initialisation still finds
// a live mutex.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each overridden name with its value (nullopt: unset); used under the lock only.
using Overrides = std::map<std::string, std::optional<std::string>, std::less<>>;
Overrides& overrides() {
    static Overrides overridden;
    return overridden;
}

}  // namespace

std::unique_lock<std::mutex> lockEnvironment() { return std::unique_lock(environmentMutex()); }

std::string environmentVariable(const char* name) {
    auto lock = lockEnvironment();
    // An override stored as nullopt ends the lookup here with "", so a value still present in the
    // process environment does not show through.
    if (const auto overridden = overrides().find(std::string_view(name)); overridden != overrides().end())
        return overridden->second.value_or(std::string());
    const char* value = std::getenv(name);
    // Copied while the lock is held, since a later setenv may invalidate the pointer.
    return value == nullptr ? std::string() : std::string(value);
}

void setEnvironmentVariable(const char* name, const std::string& value) {
    auto lock = lockEnvironment();
    // An override left in place would keep hiding the new value from reads and snapshots.
    if (const auto overridden = overrides().find(std::string_view(name)); overridden != overrides().end())
        overrides().erase(overridden);
    ::setenv(name, value.c_str(), 1);
}

void overrideEnvironmentVariable(const char* name, const std::string& value) {
    auto lock = lockEnvironment();
    overrides()[name] = value;
}

void overrideEnvironmentVariableAsUnset(const char* name) {
    auto lock = lockEnvironment();
    // Stored rather than erased: erasing would bring the environment's own value back.
    overrides()[name] = std::nullopt;
}

// Takes no lock itself, because std::mutex is not recursive and the caller already holds it.
std::vector<std::string> environmentSnapshotLocked() {
    const Overrides& overridden = overrides();
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // "PATH=/bin" is looked up as "PATH"; an entry without '=' counts as a name in full.
        if (!overridden.contains(text.substr(0, text.find('=')))) entries.emplace_back(text);
    }
    // Overridden names were skipped above, so each appears once at most here, and unset ones not
    // at all.
    for (const auto& [name, value] : overridden)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::vector<std::string> environmentSnapshot() {
    auto lock = lockEnvironment();
    return environmentSnapshotLocked();
}

}  // namespace internal::common
