// The checks that keep the entry line a single, well-formed hosts line. Each
// looks at every byte of the text, since every byte is written into the file.
#include "internal/hosts/input_checks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "internal/common/letter_case.hpp"
#include "internal/common/printable.hpp"
#include "internal/hosts/hosts.hpp"

namespace internal::hosts {

using common::printable;

std::string shownInput(std::string_view text) {
    // Shown, but not all of a value meant to flood the report.
    constexpr size_t kShownBytes = 80;
    if (text.size() <= kShownBytes) return printable(text);
    return printable(text.substr(0, kShownBytes)) + "... (" + std::to_string(text.size()) + " bytes)";
}

common::Result<void> checkIpAddress(const std::string& ipAddress) {
    // inet_pton reads up to the first NUL; what follows one would still reach the file.
    unsigned char address[sizeof(struct in6_addr)];
    if (!common::holdsControlCharacter(ipAddress) && (::inet_pton(AF_INET, ipAddress.c_str(), address) == 1 ||
                                                      ::inet_pton(AF_INET6, ipAddress.c_str(), address) == 1))
        return {};
    return common::fail("invalid IP address \"" + shownInput(ipAddress) + "\": not an IPv4 or IPv6 address");
}

common::Result<void> checkBaseDomain(const std::string& baseDomain) {
    auto unsafe = [](char c) {
        auto byte = static_cast<uint8_t>(c);
        return byte <= 0x20 || byte == 0x7F || c == '#';
    };
    if (baseDomain.empty() || std::any_of(baseDomain.begin(), baseDomain.end(), unsafe))
        return common::fail("invalid base domain \"" + shownInput(baseDomain) +
                            "\": it must not be empty or hold white space, control characters or \"#\"");
    return {};
}

namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 253;

bool isLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isHostName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName) return false;
    std::string_view label;
    for (size_t begin = 0;;) {
        size_t dot = name.find('.', begin);
        label = name.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-' ||
            !std::ranges::all_of(label, isLabelByte))
            return false;
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    return !std::ranges::all_of(label, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

common::Result<void> checkHostName(const std::string& baseDomain) {
    if (common::lowerCase(baseDomain) == "localhost")
        return common::fail("invalid base domain \"" + shownInput(baseDomain) +
                            "\": localhost is the machine's own name");
    // "api-minio.<domain>" is the longest name formed, and it must fit too.
    size_t longest = 0;
    for (const std::string& name : GetVelunHosts(baseDomain)) longest = std::max(longest, name.size());
    const size_t maxDomain = kMaxName - (longest - baseDomain.size());
    if (!isHostName(baseDomain) || baseDomain.size() > maxDomain)
        return common::fail("invalid base domain \"" + shownInput(baseDomain) +
                            "\": not a host name of at most " + std::to_string(maxDomain) +
                            " bytes (dot-separated labels of 1 to 63 letters, digits and hyphens, "
                            "none beginning or ending in a hyphen)");
    return {};
}

}  // namespace internal::hosts
