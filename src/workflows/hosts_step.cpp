// The hosts block steps shared by install, update and removal. As root, or
// for a user who may write /etc/hosts, the direct change is all there is; a
// user refused for lack of permission is asked for administrator rights
// through pkexec, which runs the privileged helper for just this change.
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"
#include "workflows/manager.hpp"
#include "workflows/privileged_hosts.hpp"

namespace workflows {

bool Manager::canAskForAdminRights() const {
    if (hasAdminPrivileges()) return false;
    std::string helper;
    {
        std::lock_guard lock(mutex_);
        helper = hostsHelperPath_;
    }
    return canRunPrivilegedHelper(helper);
}

void Manager::setHostsHelperPath(std::string path) {
    std::lock_guard lock(mutex_);
    hostsHelperPath_ = std::move(path);
}

Result<void> Manager::updateHostsBlock(const std::string& baseDomain, const std::string& ipAddress,
                                       bool verbose) {
    return retryWithAdminRights(internal::hosts::UpdateHosts(baseDomain, ipAddress, verbose),
                                {"update", baseDomain, ipAddress});
}

Result<void> Manager::updateHostsBlockFor(const Config& record, const std::string& workDir, bool verbose) {
    if (auto valid = internal::hosts::checkHostsValues(record.BaseURL, record.IPAddress); !valid)
        return internal::common::fail("the installation record " +
                                      internal::common::printable(internal::common::joinPath(
                                          workDir, internal::config::kConfigFileName)) +
                                      " is refused: " + valid.error().message());
    return updateHostsBlock(record.BaseURL, record.IPAddress, verbose);
}

Result<void> Manager::removeHostsBlock(bool verbose) {
    return retryWithAdminRights(internal::hosts::RemoveVelunHosts(verbose), {"remove"});
}

Result<void> Manager::retryWithAdminRights(Result<void> direct,
                                           const std::vector<std::string>& helperArguments) {
    if (direct || !lacksPermission(direct.error()) || !canAskForAdminRights()) return direct;
    std::string helper;
    {
        std::lock_guard lock(mutex_);
        helper = hostsHelperPath_;
    }
    logInfo("Asking for administrator rights to change /etc/hosts...");
    // pkexec may ask for the password on the terminal the spinner draws on.
    ui_.setBusyPaused(true);
    auto elevated = runHostsHelper(helper, helperArguments);
    ui_.setBusyPaused(false);
    if (elevated) return {};
    // Both reasons count: why the direct change failed, and why the road
    // around it did too.
    return internal::common::failWrapped("", direct.error(), "; " + elevated.error().message());
}

}  // namespace workflows
