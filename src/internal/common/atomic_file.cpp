// Temporary file, flush, rename, directory flush: the steps of a replacement that
// cannot be half done, and the in-place rewrite where a rename cannot work.
#include "internal/common/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "internal/common/temporary_file.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::common {
namespace {

using namespace std::chrono_literals;

constexpr mode_t kNewFileMode = 0644;
constexpr std::string_view kTemporaryTag = "tmp";
// A write of ours takes well under a second; one this old was cut short by a kill.
constexpr auto kStaleAfter = 5min;

std::string followSymlink(const std::string& path) {
    struct stat linkStatus {};
    if (::lstat(path.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// The new content goes over the old from offset 0, and only then is the file
// cut to its new length: a kill in between leaves the new content followed by
// the old content's tail (when the new one is shorter), never an empty file.
Result<void> rewriteInPlace(const std::string& path, std::string_view content) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));
    if (auto written = writeAll(fd.get(), content, path); !written) return written;
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0)
        return fail(Error::fromErrno("truncate " + path, errno));
    if (::fsync(fd.get()) != 0) return fail(Error::fromErrno("sync " + path, errno));
    if (fd.close() != 0) return fail(Error::fromErrno("close " + path, errno));
    return {};
}

bool renameCannotWork(int errnum) { return errnum == EBUSY || errnum == EXDEV; }

// No temporary file beside a file that is itself writable: a read-only
// directory around a bind-mounted file, or a file opened to a group in a
// directory only root may write.
bool temporaryRefused(int errnum) { return errnum == EROFS || errnum == EACCES || errnum == EPERM; }

}  // namespace

Result<void> replaceFileContent(const std::string& path, std::string_view content, SymbolicLink link,
                                WhenRenameImpossible whenImpossible) {
    const std::string target = link == SymbolicLink::Follow ? followSymlink(path) : path;
    const bool inPlaceAllowed = whenImpossible == WhenRenameImpossible::RewriteInPlace;

    // lstat: with SymbolicLink::Replace a link's target must lend it nothing.
    std::optional<struct stat> existing;
    if (struct stat status{}; ::lstat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) existing = status;

    removeStaleTemporaries(target, kTemporaryTag, kStaleAfter);
    // A new file is created with its final mode so that the umask applies; an
    // existing one is private until its own mode is copied over.
    auto temporary = TemporaryFile::createBeside(target, kTemporaryTag, existing ? 0600 : kNewFileMode);
    if (!temporary) {
        const int errnum = temporary.error().osError();
        if (inPlaceAllowed && existing && temporaryRefused(errnum)) {
            if (auto rewritten = rewriteInPlace(target, content); rewritten) return rewritten;
        }
        return fail(Error::fromErrno("create temporary file beside " + path, errnum));
    }

    if (existing)
        if (auto taken = temporary->takeModeAndOwner(*existing); !taken) return taken;
    if (auto written = temporary->write(content, path); !written) return written;
    if (auto flushed = temporary->flushAndClose(path); !flushed) return flushed;

    if (auto renamed = temporary->renameOver(target, "replace " + path); !renamed) {
        if (inPlaceAllowed && existing && renameCannotWork(renamed.error().osError()))
            return rewriteInPlace(target, content);
        return renamed;
    }
    return {};
}

Result<void> replaceWithOwnFile(const std::string& path, std::string_view content) {
    removeStaleTemporaries(path, kTemporaryTag, kStaleAfter);
    auto temporary = TemporaryFile::createBeside(path, kTemporaryTag, kNewFileMode);
    if (!temporary) return fail(temporary.error());
    if (auto written = temporary->write(content, path); !written) return written;
    if (auto flushed = temporary->flushAndClose(path); !flushed) return flushed;
    return temporary->renameOver(path, "replace " + path);
}

}  // namespace internal::common
