// Reading and write-protecting the private /etc/hosts.
#include "private_hosts.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"

namespace workflow_tests {

std::string hostsFileContent() { return test_support::readFile("/etc/hosts"); }

namespace {

constexpr const char* kHosts = "/etc/hosts";

// The file becomes a mount point of its own, so that it alone can be made read-only.
bool bindOverItself() {
    if (test_support::privateEtcProblem()) return false;  // never the machine's own
    return ::mount(kHosts, kHosts, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

ReadOnlyHosts::ReadOnlyHosts() {
    if (!bindOverItself()) return;
    ok_ = ::mount(nullptr, kHosts, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!ok_) ::umount2(kHosts, MNT_DETACH);
}

ReadOnlyHosts::~ReadOnlyHosts() {
    if (ok_) ::umount2(kHosts, MNT_DETACH);
}

namespace {

// True when /etc itself is a mount of its own here, that is a private copy.
bool etcIsPrivate() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == "/etc") return true;
    }
    return false;
}

}  // namespace

HostsNotWritable::HostsNotWritable()
    : hostsMode_(test_support::modeOf("/etc/hosts")), etcMode_(test_support::modeOf("/etc")) {
    if (::geteuid() != 0 || ::chmod("/etc/hosts", 0444) != 0) return;
    // Only a private /etc may be touched; the machine's own stays as it is, and
    // there the bind-mounted file cannot be renamed over anyway.
    etcLocked_ = etcIsPrivate() && ::chmod("/etc", 0555) == 0;
    withoutOverrides_.emplace();
    ok_ = withoutOverrides_->ok();
}

HostsNotWritable::~HostsNotWritable() {
    withoutOverrides_.reset();
    if (etcLocked_) ::chmod("/etc", etcMode_);
    ::chmod("/etc/hosts", hostsMode_);
}

}  // namespace workflow_tests
