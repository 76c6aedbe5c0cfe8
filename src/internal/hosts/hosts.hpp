// The platform's host names and the marked block ("# VELUN START" ..
// "# VELUN END") that points them at one address in /etc/hosts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::hosts {

using common::Result;

inline constexpr const char* kSystemHostsFile = "/etc/hosts";

// The services whose names come first, each "<service>.<domain>"; the domain
// itself is the ninth name.
inline constexpr std::array<std::string_view, 8> kServiceNames = {"admin", "chat",    "devices", "hub",
                                                                  "login", "profile", "studio",  "api-minio"};

// The nine host names of a base domain, in their fixed order.
std::vector<std::string> GetVelunHosts(const std::string& baseDomain);

// Replaces every block in /etc/hosts with a fresh one at the end of the file.
// Refuses, before touching the file, a domain that is not a host name and an
// address that is not IPv4 or IPv6 (checkHostsValues). Fails with
// "failed to read hosts file: <cause> (may need admin/sudo)" or
// "failed to write hosts file: <cause> (may need admin/sudo)"; the file is replaced
// whole (rewritten in place only where it is a mount point), never left half written.
Result<void> UpdateHosts(const std::string& baseDomain, const std::string& ipAddress, bool verbose);

// Takes every block out of /etc/hosts. Fails with "failed to read hosts file: <cause>"
// or "failed to write hosts file: <cause>".
//
// Both read the file only when it is a regular file of at most
// build_settings::kHostsMaxBytes, opened without blocking.
Result<void> RemoveVelunHosts(bool verbose);

namespace detail {
// The same operations on another file: for tests only.
Result<void> updateHostsFile(const std::string& hostsPath, const std::string& baseDomain,
                             const std::string& ipAddress, bool verbose);
Result<void> removeVelunHostsFile(const std::string& hostsPath, bool verbose);
}  // namespace detail

}  // namespace internal::hosts
