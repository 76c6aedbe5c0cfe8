// File-system steps on std::filesystem and POSIX calls, with errors as values.
#include "workflows/file_steps.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"

namespace workflows {

namespace fs = std::filesystem;
using internal::common::Error;
using internal::common::fail;
using internal::common::systemPath;

Result<void> copyFile(const std::string& sourceText, const std::string& destinationText) {
    auto source = systemPath(sourceText);
    if (!source) return fail(source.error());
    auto destination = systemPath(destinationText);
    if (!destination) return fail(destination.error());
    auto content = internal::common::readWholeFile(*source);
    if (!content) return fail(content.error());
    if (auto replaced = internal::common::replaceFileContent(*destination, *content); !replaced) return replaced;
    // Environment files hold the platform's secrets. An operator who closed
    // theirs to other users must not find it readable again after an update,
    // so the copy never grants more than the source did.
    struct stat from {}, to {};
    if (::stat(source->c_str(), &from) == 0 && ::stat(destination->c_str(), &to) == 0) {
        const mode_t narrowed = (to.st_mode & from.st_mode) & 07777;
        if (narrowed != (to.st_mode & 07777) && ::chmod(destination->c_str(), narrowed) != 0)
            return fail(Error::fromErrno("chmod " + *destination, errno));
    }
    return {};
}

Result<void> removeAll(const std::string& pathText) {
    auto path = systemPath(pathText);
    if (!path) return fail(path.error());
    std::error_code error;
    fs::remove_all(*path, error);
    if (error) return fail("remove " + *path + ": " + error.message());
    return {};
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
