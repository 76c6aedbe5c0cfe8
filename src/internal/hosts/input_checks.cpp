// The checks that keep the entry line a single, well-formed hosts line. Each
// looks at every byte of the text, since every byte is written into the file.
#include "internal/hosts/input_checks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>

#include "internal/common/printable.hpp"

namespace internal::hosts {

using common::printable;

common::Result<void> checkIpAddress(const std::string& ipAddress) {
    // inet_pton reads up to the first NUL; what follows one would still reach the file.
    unsigned char address[sizeof(struct in6_addr)];
    if (!common::holdsControlCharacter(ipAddress) && (::inet_pton(AF_INET, ipAddress.c_str(), address) == 1 ||
                                                      ::inet_pton(AF_INET6, ipAddress.c_str(), address) == 1))
        return {};
    return common::fail("invalid IP address \"" + printable(ipAddress) + "\": not an IPv4 or IPv6 address");
}

common::Result<void> checkBaseDomain(const std::string& baseDomain) {
    auto unsafe = [](char c) {
        auto byte = static_cast<uint8_t>(c);
        return byte <= 0x20 || byte == 0x7F || c == '#';
    };
    if (baseDomain.empty() || std::any_of(baseDomain.begin(), baseDomain.end(), unsafe))
        return common::fail("invalid base domain \"" + printable(baseDomain) +
                            "\": it must not be empty or hold white space, control characters or \"#\"");
    return {};
}

}  // namespace internal::hosts
