// flock(LOCK_EX | LOCK_NB) on a file opened without following links, with the
// holder's process id written into it.
#include "internal/common/operation_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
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

// The holder of the flock on `file` as the kernel lists it in /proc/locks:
// nothing when the list cannot be read or shows no lock on the file, 0 when
// the holder is a process this one cannot see (another PID namespace).
std::optional<pid_t> holderListedByKernel(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953345 0 EOF"; waiters read "1: -> FLOCK ...".
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        long long pid = 0;
        if (!(fields >> number >> kind >> advisory >> access >> pid >> device) || kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (major == ::major(file.st_dev) && minor == ::minor(file.st_dev) && inode == file.st_ino)
            return static_cast<pid_t>(pid > 0 ? pid : 0);
    }
    return std::nullopt;
}

// A process of this user that we can see; anything else (gone from view,
// another user's, an id someone wrote into the file) is not named.
bool isOwnProcess(pid_t pid) {
    struct stat status {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0) return false;
    return status.st_uid == ::geteuid();
}

// The kernel lists the process that took a flock, but the lock belongs to the
// open file, which a child made in that moment shares until its exec closes
// it. A holder killed right then is gone while the lock lives on for a few
// milliseconds more: that is no running operation. So the lock is tried again
// for a moment unless the kernel names a holder that is still there.
bool aLiveHolderIsListed(const struct stat& file) {
    const std::optional<pid_t> listed = holderListedByKernel(file);
    if (!listed) return false;  // let go since the try
    struct stat process {};
    return *listed == 0 || ::stat(("/proc/" + std::to_string(*listed)).c_str(), &process) == 0;
}

bool lockedAfterTheGoneLetGo(int fd, const struct stat& file) {
    constexpr auto kGrace = std::chrono::seconds(1);
    const auto until = std::chrono::steady_clock::now() + kGrace;
    while (!aLiveHolderIsListed(file) && std::chrono::steady_clock::now() < until) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string busyMessage(int fd, const struct stat& file) {
    const pid_t written = waitForHolder(fd);
    // The kernel's word over the file's, which its holder (or anyone able to
    // write the file) chose.
    const std::optional<pid_t> listed = holderListedByKernel(file);
    if (!listed && written == 0) return "Another VELUN operation is running";
    const pid_t holder = listed.value_or(written);
    if (!isOwnProcess(holder)) return "Another VELUN operation is running (held by another user's process)";
    return "Another VELUN operation is running (process " + std::to_string(holder) + ")";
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
        if (!lockedAfterTheGoneLetGo(fd.get(), status)) return fail(busyMessage(fd.get(), status));
    }
    if (auto written = writeHolder(fd.get(), path); !written) return std::unexpected(written.error());
    return OperationLock(std::move(fd));
}

}  // namespace internal::common
