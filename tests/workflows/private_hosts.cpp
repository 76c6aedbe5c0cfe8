// Reading and write-protecting the private /etc/hosts.
#include "private_hosts.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

HostsNotWritable::HostsNotWritable()
    : hostsMode_(test_support::modeOf(kHosts)), etcMode_(test_support::modeOf("/etc")) {
    // Only the private copy may be touched, never the machine's own /etc.
    if (::geteuid() != 0 || test_support::privateEtcProblem() || ::chmod(kHosts, 0444) != 0) return;
    hostsLocked_ = true;
    // Without the folder's write bit no temporary file can be made beside the
    // file, so the write fails as a desktop user's does, not at the rename.
    etcLocked_ = ::chmod("/etc", 0555) == 0;
    withoutOverrides_.emplace();
    ok_ = etcLocked_ && withoutOverrides_->ok();
}

HostsNotWritable::~HostsNotWritable() {
    withoutOverrides_.reset();
    if (etcLocked_) ::chmod("/etc", etcMode_);
    if (hostsLocked_) ::chmod(kHosts, hostsMode_);
}

}  // namespace workflow_tests
