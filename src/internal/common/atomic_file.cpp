// Temporary file, flush, rename, directory flush: the steps of a replacement that cannot be half done.
#include "internal/common/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <random>

#include "internal/common/unique_fd.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::common {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr int kTemporaryNameAttempts = 16;

// Replacing a link with a regular file would silently detach it from what it names.
std::string followSymlink(const std::string& path) {
    struct stat linkStatus {};
    if (::lstat(path.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Data that never reached the disk must count as a failed write, so both the
// flush and the close report.
Result<void> flushAndClose(UniqueFd& fd, const std::string& path) {
    if (::fsync(fd.get()) != 0) return fail(Error::fromErrno("sync " + path, errno));
    if (fd.close() != 0) return fail(Error::fromErrno("close " + path, errno));
    return {};
}

// Best effort: a rename is durable only once its directory is on disk, but the
// new content is already in place whether or not this succeeds.
void flushDirectory(const std::string& directory) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

Result<void> rewriteInPlace(const std::string& path, std::string_view content) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));
    if (auto written = writeAll(fd.get(), content, path); !written) return written;
    return flushAndClose(fd, path);
}

struct TemporaryFile {
    std::string path;
    UniqueFd fd;
};

// Fails with the errno of the last attempt.
std::expected<TemporaryFile, int> createTemporaryBeside(const std::string& target, mode_t mode) {
    std::random_device entropy;
    std::string prefix = directoryOf(target) + "/." + baseNameOf(target) + ".tmp-";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string candidate = prefix + std::to_string(::getpid()) + "-" + std::to_string(entropy());
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd) return TemporaryFile{std::move(candidate), std::move(fd)};
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryCleanup {
public:
    explicit TemporaryCleanup(std::string path) : path_(std::move(path)) {}
    ~TemporaryCleanup() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryCleanup(const TemporaryCleanup&) = delete;
    TemporaryCleanup& operator=(const TemporaryCleanup&) = delete;
    void release() { path_.clear(); }

private:
    std::string path_;
};

bool renameCannotWork(int errnum) { return errnum == EBUSY || errnum == EXDEV; }

}  // namespace

Result<void> replaceFileContent(const std::string& path, std::string_view content,
                                WhenRenameImpossible whenImpossible) {
    const std::string target = followSymlink(path);
    const bool inPlaceAllowed = whenImpossible == WhenRenameImpossible::RewriteInPlace;

    std::optional<struct stat> existing;
    if (struct stat status{}; ::stat(target.c_str(), &status) == 0) existing = status;

    // A new file is created with its final mode so that the umask applies; an
    // existing one is private until its own mode is copied over.
    auto temporary = createTemporaryBeside(target, existing ? 0600 : kNewFileMode);
    if (!temporary) {
        // A read-only directory around a writable bind-mounted file: same case as EBUSY below.
        if (inPlaceAllowed && existing && temporary.error() == EROFS) return rewriteInPlace(target, content);
        return fail(Error::fromErrno("create temporary file beside " + path, temporary.error()));
    }
    TemporaryCleanup cleanup(temporary->path);

    if (existing) {
        if (::fchmod(temporary->fd.get(), existing->st_mode & 07777) != 0)
            return fail(Error::fromErrno("chmod " + temporary->path, errno));
        // Only the administrator can give a file away; anyone else keeps it as their own.
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(temporary->fd.get(), existing->st_uid, existing->st_gid);
        }
    }

    if (auto written = writeAll(temporary->fd.get(), content, path); !written) return written;
    if (auto flushed = flushAndClose(temporary->fd, path); !flushed) return flushed;

    if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
        int errnum = errno;
        if (inPlaceAllowed && renameCannotWork(errnum)) return rewriteInPlace(target, content);
        return fail(Error::fromErrno("replace " + path, errnum));
    }
    cleanup.release();
    flushDirectory(directoryOf(target));
    return {};
}

}  // namespace internal::common
