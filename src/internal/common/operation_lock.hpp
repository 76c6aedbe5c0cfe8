// The lock that keeps two VELUN operations (in one process or two) from changing
// the same installation at once: an advisory flock on a file beside the record.
#pragma once

#include <string>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::common {

inline constexpr const char* kOperationLockFileName = ".velun.lock";

class OperationLock {
public:
    // Takes the lock of `workDir` (<workDir>/.velun.lock) without waiting and
    // writes this process's id into the file for the message a second one shows.
    // Fails at once with "Another VELUN operation is running (process <pid>)"
    // while another open of the file holds it, or with "... (held by another
    // user's process)" when the holder is no process of this user that can be
    // seen. The system drops the lock when its holder dies, so a lock left by a
    // killed process never blocks. A working directory that does not exist yet
    // gives a lock that holds nothing: nothing can be held there either. Other
    // failures name the file ("failed to lock <path>: <reason>"); a lock file
    // that is a link, not a regular file or linked more than once is refused.
    static Result<OperationLock> acquire(const std::string& workDir);

    OperationLock(OperationLock&&) noexcept = default;
    OperationLock& operator=(OperationLock&&) noexcept = default;

    // Lets go now (also when destroyed); children never inherit the lock.
    void release() { fd_.reset(); }
    bool held() const { return static_cast<bool>(fd_); }

private:
    explicit OperationLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace internal::common
