// One operation at a time per working directory, across the window and `velun`.
#include <cerrno>

#include "workflows/manager.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

using internal::common::OperationLock;

// Gives an operation its working directory for itself, and turns a refusal into a failed step
// under the caller's title. guardWorkingDirectory checks the places before it takes the lock, so a
// refused place is never locked. holdingLock ties a lock to a task and lets it go when the task
// returns.
Result<std::shared_ptr<OperationLock>> Manager::lockWorkingDirectory(const std::string& workDir,
                                                                     const std::string& failTitle) {
    auto lock = OperationLock::acquire(workDir);
    if (!lock) {
        const std::string message = withWorkDirAdvice(lock.error());
        return failStep(failTitle, message, message);
    }
    // Shared because std::function needs a copyable callable, and holdingLock captures the lock in
    // one.
    return std::make_shared<OperationLock>(std::move(*lock));
}

std::string Manager::withWorkDirAdvice(const Error& error) const {
    const int errnum = error.innermostOsError();
    // Only these three errors mean that the directory cannot be written. With ENOSPC, for one, the
    // message stays as it is, since another directory may not help.
    if (errnum != EACCES && errnum != EPERM && errnum != EROFS) return error.message();
    return error.message() + "; this user cannot write the working directory: choose another one " +
           ui_.workDirChoice();
}

Result<void> Manager::placesTrusted(const std::string& workDir, const std::string& installDir,
                                    const std::string& failTitle) {
    auto trusted = checkTrustedPlaces(workDir, installDir);
    if (!trusted) return failStep(failTitle, trusted.error().message(), trusted.error().message());
    return {};
}

Result<std::shared_ptr<OperationLock>> Manager::guardWorkingDirectory(const std::string& workDir,
                                                                      const std::string& installDir,
                                                                      const std::string& failTitle) {
    if (auto trusted = placesTrusted(workDir, installDir, failTitle); !trusted)
        return std::unexpected(trusted.error());
    return lockWorkingDirectory(workDir, failTitle);
}

std::function<Result<void>()> Manager::holdingLock(std::shared_ptr<OperationLock> lock,
                                                   std::function<Result<void>()> task) {
    // Released explicitly: a copy of this function kept by the front end must not keep the lock.
    return [lock = std::move(lock), task = std::move(task)] {
        // The result is kept first, so the lock covers the whole task and is released after a
        // failed result as well.
        auto result = task();
        lock->release();
        return result;
    };
}

}  // namespace workflows
