// flock(LOCK_EX | LOCK_NB) on a file opened without following links, with the
// holder's process id written into it.
#include "internal/common/operation_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include "internal/common/paths.hpp"

namespace internal::common {
namespace {

constexpr mode_t kLockFileMode = 0644;

Result<void> writeHolder(int fd, const std::string& path) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return fail(Error::fromErrno("failed to lock " + path, errno));
    if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return fail(Error::fromErrno("failed to lock " + path, errno));
    return {};
}

pid_t readHolder(int fd) {
    char text[32];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0) return 0;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text, text + got, pid);
    if (error != std::errc() || pid <= 0 || end == text) return 0;
    return pid;
}

// The holder writes its id just after taking the lock; give it a moment.
pid_t waitForHolder(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (pid_t pid = readHolder(fd); pid != 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

}  // namespace

Result<OperationLock> OperationLock::acquire(const std::string& workDir) {
    auto checked = systemPath(joinPath(workDir, kOperationLockFileName));
    if (!checked) return failWrapped("failed to lock: ", checked.error());
    const std::string& path = *checked;
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO planted in the working directory
    // must neither redirect the pid write nor hang the program.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode));
    if (!fd) {
        if (errno == ENOENT) return OperationLock(UniqueFd());
        return fail(Error::fromErrno("failed to lock " + path, errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(Error::fromErrno("failed to lock " + path, errno));
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        return fail("failed to lock " + path + ": not a regular file of its own");

    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(Error::fromErrno("failed to lock " + path, errno));
        const pid_t holder = waitForHolder(fd.get());
        return fail(holder != 0 ? "Another VELUN operation is running (process " + std::to_string(holder) + ")"
                                : std::string("Another VELUN operation is running"));
    }
    if (auto written = writeHolder(fd.get(), path); !written) return std::unexpected(written.error());
    return OperationLock(std::move(fd));
}

}  // namespace internal::common
