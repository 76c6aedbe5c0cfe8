// Temporary file, flush, rename, directory flush: the steps of a replacement that
// cannot be half done, and the in-place rewrite where a rename cannot work.
#include "internal/common/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Where the file system cannot reserve space, its free space is the next best
// sign that the write will go through.
Result<void> checkFreeSpace(int fd, size_t size, const std::string& path) {
    struct stat status {};
    struct statvfs space {};
    if (::fstat(fd, &status) != 0 || ::fstatvfs(fd, &space) != 0) return {};
    const auto allocated = static_cast<unsigned long long>(status.st_blocks) * 512;
    if (size <= allocated) return {};
    // The administrator may fill the blocks kept back for root.
    const unsigned long long freeBlocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    if (freeBlocks * space.f_frsize < size - allocated)
        return fail(Error::fromErrno("write " + path, ENOSPC));
    return {};
}

// Space for the whole new content is reserved before the first byte is
// written, so a full disk fails the rewrite with the file as it was rather
// than part-way, with a cut-off line at its end. The reservation keeps the
// size: a kill right after it leaves the old content, not zeros after it.
Result<void> reserveSpace(int fd, size_t size, const std::string& path) {
    if (size == 0) return {};
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return {};
    const int errnum = errno;
    if (errnum == EOPNOTSUPP || errnum == ENOSYS) return checkFreeSpace(fd, size, path);
    return fail(Error::fromErrno("write " + path, errnum));
}

// The new content goes over the old from offset 0, and only then is the file
// cut to its new length: a kill in between leaves the new content followed by
// the old content's tail (when the new one is shorter), never an empty file.
Result<void> rewriteInPlace(const std::string& path, std::string_view content) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));
    if (auto reserved = reserveSpace(fd.get(), content.size(), path); !reserved) return reserved;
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
    if (struct stat status{}; ::lstat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        existing = status;

    removeStaleTemporaries(target, kTemporaryTag, kStaleAfter);
    // A new file is created with its final mode so that the umask applies; an
    // existing one is private until its own mode is copied over.
    auto temporary = TemporaryFile::createBeside(target, kTemporaryTag, existing ? 0600 : kNewFileMode);
    if (!temporary) {
        const int errnum = temporary.error().osError();
        // Once the rewrite was tried, its failure (a full disk, say) is the one that counts.
        if (inPlaceAllowed && existing && temporaryRefused(errnum)) return rewriteInPlace(target, content);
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
