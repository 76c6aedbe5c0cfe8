// The one check of the base domain and the IP address, wherever they come from
// (the settings panel, the command line, a record edited by hand, the helper's
// caller), before any of it reaches the system hosts file.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::hosts {

// What a refused base domain's message ends with: what to type instead.
inline constexpr std::string_view kBaseDomainHint =
    "enter a domain name such as example.org, without https:// or a path";
inline constexpr std::string_view kIpAddressHint = "enter an IPv4 or IPv6 address such as 127.0.0.1";

// A refused value as a refusal shows it: control characters escaped, and cut
// short (saying how long it was) past a few dozen bytes.
std::string shownInput(std::string_view text);

// Fails unless `ipAddress` is, byte for byte, an IPv4 or IPv6 address (a NUL or
// any other control character anywhere fails): "invalid IP address "<value>":
// <why>; <kIpAddressHint>".
common::Result<void> checkIpAddress(const std::string& ipAddress);

// Fails unless `baseDomain` is a host name: dot-separated labels of 1 to 63
// ASCII letters, digits and hyphens, none beginning or ending in a hyphen, the
// last not all digits (that would read as an address), short enough that every
// name formed from it stays within 253 bytes; and it is not "localhost" in any
// case. The message says what is wrong (a scheme, a path, a port, a blank...):
// "invalid base domain "<value>": <why>; <kBaseDomainHint>".
common::Result<void> checkBaseDomain(const std::string& baseDomain);

// The base domain, then the IP address: the first refusal.
common::Result<void> checkHostsValues(const std::string& baseDomain, const std::string& ipAddress);

}  // namespace internal::hosts
