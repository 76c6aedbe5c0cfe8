// File-system steps on std::filesystem and POSIX calls, with errors as values.
#include "workflows/file_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace workflows {

namespace fs = std::filesystem;
using internal::common::Error;
using internal::common::fail;
using internal::common::systemPath;

namespace {

constexpr mode_t kNewFileMode = 0644;

// Gives `destination` its final mode before the content arrives: the
// replacement takes the mode of the file it replaces, so the secret is never
// in a file more open than that. A missing destination is created empty.
Result<void> prepareMode(const std::string& destination, mode_t sourceMode) {
    struct stat to {};
    if (::stat(destination.c_str(), &to) == 0) {
        const mode_t narrowed = to.st_mode & sourceMode & 07777;
        if (narrowed != (to.st_mode & 07777) && ::chmod(destination.c_str(), narrowed) != 0)
            return fail(Error::fromErrno("chmod " + destination, errno));
        return {};
    }
    if (errno != ENOENT) return fail(Error::fromErrno("stat " + destination, errno));
    internal::common::UniqueFd created(::open(destination.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              kNewFileMode & sourceMode));
    if (!created) return fail(Error::fromErrno("open " + destination, errno));
    return {};
}

}  // namespace

Result<void> copyFile(const std::string& sourceText, const std::string& destinationText) {
    auto source = systemPath(sourceText);
    if (!source) return fail(source.error());
    auto destination = systemPath(destinationText);
    if (!destination) return fail(destination.error());
    auto content = internal::common::readWholeFile(*source);
    if (!content) return fail(content.error());
    // Environment files hold the platform's secrets. An operator who closed
    // theirs to other users must not find it readable again after an update,
    // so the copy never grants more than the source did.
    struct stat from {};
    if (::stat(source->c_str(), &from) != 0) return fail(Error::fromErrno("stat " + *source, errno));
    if (auto prepared = prepareMode(*destination, from.st_mode); !prepared) return prepared;
    return internal::common::replaceFileContent(*destination, *content);
}

Result<void> removeAll(const std::string& pathText) {
    auto path = systemPath(pathText);
    if (!path) return fail(path.error());
    std::error_code error;
    fs::remove_all(*path, error);
    if (error) return fail("remove " + *path + ": " + error.message());
    return {};
}

bool pathPresent(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

Result<void> renamePath(const std::string& from, const std::string& to) {
    auto checkedFrom = systemPath(from);
    if (!checkedFrom) return fail(checkedFrom.error());
    auto checkedTo = systemPath(to);
    if (!checkedTo) return fail(checkedTo.error());
    if (::rename(checkedFrom->c_str(), checkedTo->c_str()) != 0)
        return fail(Error::fromErrno("rename " + from + " " + to, errno));
    return {};
}

}  // namespace workflows
