// Helpers for tests that run with a private /etc/hosts (with-private-hosts.sh).
#pragma once

#include <optional>
#include <string>

#include "support/root_overrides.hpp"

namespace workflow_tests {

// The private hosts file's current content.
std::string hostsFileContent();

// Makes the private /etc/hosts read-only for as long as the object lives;
// ok() is false when the mount could not be changed.
class ReadOnlyHosts {
public:
    ReadOnlyHosts();
    ~ReadOnlyHosts();
    ReadOnlyHosts(const ReadOnlyHosts&) = delete;
    ReadOnlyHosts& operator=(const ReadOnlyHosts&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Makes the private /etc/hosts unwritable for this process, for lack of
// permission, as it is for a desktop user, while the object lives: the file
// and the private /etc lose their write bits, and the calling thread, with the
// threads it starts meanwhile, loses the capabilities that let root ignore
// them. A program it starts is root as before. ok() is false when that could
// not be done.
class HostsNotWritable {
public:
    HostsNotWritable();
    ~HostsNotWritable();
    HostsNotWritable(const HostsNotWritable&) = delete;
    HostsNotWritable& operator=(const HostsNotWritable&) = delete;
    bool ok() const { return ok_; }

private:
    std::optional<test_support::WithoutRootOverrides> withoutOverrides_;
    unsigned hostsMode_;
    unsigned etcMode_;
    bool ok_ = false;
    bool hostsLocked_ = false;
    bool etcLocked_ = false;
};

}  // namespace workflow_tests
