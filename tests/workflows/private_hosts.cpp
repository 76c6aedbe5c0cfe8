// Reading and write-protecting the bind-mounted private /etc/hosts.
#include "private_hosts.hpp"

#include <sys/mount.h>

#include "support/temp_dir.hpp"

namespace workflow_tests {

std::string hostsFileContent() { return test_support::readFile("/etc/hosts"); }

ReadOnlyHosts::ReadOnlyHosts()
    : ok_(::mount(nullptr, "/etc/hosts", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {}

ReadOnlyHosts::~ReadOnlyHosts() {
    if (ok_) ::mount(nullptr, "/etc/hosts", nullptr, MS_BIND | MS_REMOUNT, nullptr);
}

}  // namespace workflow_tests
