// mkdir -p on POSIX calls, from the top of the path down.
#include "internal/common/directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "internal/common/paths.hpp"

namespace internal::common {

Result<void> makeDirectories(const std::string& text, mode_t mode) {
    auto checked = systemPath(text);
    if (!checked) return fail(checked.error());
    const std::string& path = *checked;
    if (path.empty()) return fail(Error::fromErrno("mkdir " + path, ENOENT));
    // A directory that is already there is fine, whatever its ancestors would
    // answer to a mkdir (a mount point, a share that refuses creation).
    if (struct stat existing {}; ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return {};
    // Create from the top down, so each missing level gets the same mode.
    std::filesystem::path current;
    for (const auto& element : std::filesystem::path(path)) {
        current /= element;
        if (element.empty()) continue;
        if (::mkdir(current.c_str(), mode) == 0) continue;
        const int error = errno;
        struct stat existing {};
        if (error == EEXIST && ::stat(current.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) continue;
        return fail(Error::fromErrno("mkdir " + current.string(), error == EEXIST ? ENOTDIR : error));
    }
    return {};
}

}  // namespace internal::common
