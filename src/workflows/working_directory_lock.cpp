// One operation at a time per working directory, across the window and `velun`.
#include "workflows/manager.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

using internal::common::OperationLock;

std::shared_ptr<OperationLock> Manager::lockWorkingDirectory(const std::string& workDir,
                                                             const std::string& failTitle) {
    auto lock = OperationLock::acquire(workDir);
    if (!lock) {
        failStep(failTitle, lock.error().message(), lock.error().message());
        return nullptr;
    }
    return std::make_shared<OperationLock>(std::move(*lock));
}

bool Manager::placesTrusted(const std::string& workDir, const std::string& installDir,
                            const std::string& failTitle) {
    auto trusted = checkTrustedPlaces(workDir, installDir);
    if (!trusted) failStep(failTitle, trusted.error().message(), trusted.error().message());
    return static_cast<bool>(trusted);
}

std::function<void()> Manager::holdingLock(std::shared_ptr<OperationLock> lock, std::function<void()> task) {
    // Released explicitly: a copy of this function kept by the front end must not keep the lock.
    return [lock = std::move(lock), task = std::move(task)] {
        task();
        lock->release();
    };
}

}  // namespace workflows
