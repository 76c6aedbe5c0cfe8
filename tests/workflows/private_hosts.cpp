// Reading and write-protecting the private /etc/hosts.
#include "private_hosts.hpp"

#include <sys/mount.h>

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

}  // namespace workflow_tests
