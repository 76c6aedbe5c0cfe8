// Helpers for tests that run with a private /etc/hosts (with-private-hosts.sh).
#pragma once

#include <string>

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

}  // namespace workflow_tests
