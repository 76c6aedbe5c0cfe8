// Refusing values that would write a broken or foreign line into the system
// hosts file: the entry line must stay one line of an address and names.
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace internal::hosts {

// Fails unless `ipAddress` is, byte for byte, an IPv4 or IPv6 address (a NUL or
// any other control character anywhere fails).
common::Result<void> checkIpAddress(const std::string& ipAddress);

// Fails for an empty domain and one holding white space, a control character or
// "#" (which would start a comment and hide the names after it).
common::Result<void> checkBaseDomain(const std::string& baseDomain);

}  // namespace internal::hosts
