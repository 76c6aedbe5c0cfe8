// Refusing values that would write a broken or foreign line into the system
// hosts file: the entry line must stay one line of an address and names.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::hosts {

// A refused value as a refusal shows it: control characters escaped, and cut
// short (saying how long it was) past a few dozen bytes.
std::string shownInput(std::string_view text);

// Fails unless `ipAddress` is, byte for byte, an IPv4 or IPv6 address (a NUL or
// any other control character anywhere fails).
common::Result<void> checkIpAddress(const std::string& ipAddress);

// Fails for an empty domain and one holding white space, a control character or
// "#" (which would start a comment and hide the names after it).
common::Result<void> checkBaseDomain(const std::string& baseDomain);

// Fails unless `baseDomain` is a host name: dot-separated labels of 1 to 63
// ASCII letters, digits and hyphens, none beginning or ending in a hyphen, the
// last not all digits (that would read as an address), short enough that every
// name formed from it stays within 253 bytes; and it is not "localhost" in any case.
// Stricter than checkBaseDomain: what the privileged helper accepts.
common::Result<void> checkHostName(const std::string& baseDomain);

}  // namespace internal::hosts
