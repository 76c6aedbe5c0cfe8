// mkdir -p as a walk from the top down, each level opened from its parent's
// descriptor, so that no level is looked up by its path twice.
#include "internal/common/directories.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "internal/common/paths.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::common {

Result<void> makeDirectories(const std::string& text, mode_t mode) {
    auto checked = systemPath(text);
    if (!checked) return fail(checked.error());
    const std::string& path = *checked;
    if (path.empty()) return fail(Error::fromErrno("mkdir " + path, ENOENT));
    // A directory that is already there is fine, whatever its ancestors would
    // answer to a mkdir (a mount point, a share that refuses creation).
    if (struct stat existing{}; ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return {};
    // Create from the top down, so each missing level gets the same mode. A
    // level that was already there is followed as the operator named it; one
    // made here is opened without following links, so that a link put in its
    // place meanwhile cannot lead the next level somewhere else.
    const std::filesystem::path walked(path);
    std::filesystem::path current;
    UniqueFd parent(::open(walked.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return fail(Error::fromErrno("mkdir " + path, errno));
    for (const auto& element : walked.relative_path()) {
        current = current.empty() ? walked.root_path() / element : current / element;
        if (element.empty()) continue;
        const bool made = ::mkdirat(parent.get(), element.c_str(), mode) == 0;
        if (!made && errno != EEXIST) return fail(Error::fromErrno("mkdir " + current.string(), errno));
        UniqueFd level(::openat(parent.get(), element.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
        if (!level) {
            const int error = errno;
            return fail(Error::fromErrno("mkdir " + current.string(), error == ELOOP ? ENOTDIR : error));
        }
        parent = std::move(level);
    }
    return {};
}

bool isDirectory(const std::string& text) {
    auto checked = systemPath(text);
    struct stat status {};
    return checked && !checked->empty() && ::stat(checked->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace internal::common
