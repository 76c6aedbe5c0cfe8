// The checks of the values the hosts block is made of. Each looks at every
// byte of the text, since every byte is written into the file, and names the
// first thing wrong in words an operator can act on.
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
    const std::string why = ipAddress.empty() ? "it is empty" : "it is not an IPv4 or IPv6 address";
    return common::fail("invalid IP address \"" + shownInput(ipAddress) + "\": " + why + "; " +
                        std::string(kIpAddressHint));
}

namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 253;

bool isLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlankOrControl(char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// "api-minio.<domain>" is the longest name formed, and it must fit too.
size_t longestDomain(const std::string& baseDomain) {
    size_t longest = 0;
    for (const std::string& name : GetVelunHosts(baseDomain)) longest = std::max(longest, name.size());
    return kMaxName - (longest - baseDomain.size());
}

// What makes `label` (one of the dot-separated parts) no label of a host name, or "".
std::string labelProblem(std::string_view label) {
    if (label.size() > kMaxLabel)
        return "its part \"" + shownInput(label) + "\" is longer than " + std::to_string(kMaxLabel) +
               " characters";
    if (label.front() == '-' || label.back() == '-')
        return "its part \"" + shownInput(label) + "\" begins or ends with a hyphen";
    return {};
}

// The first thing that makes `domain` no host name the block may hold, or "".
// The likely mistakes (a whole address typed or pasted) are named first.
std::string domainProblem(const std::string& domain) {
    if (domain.empty()) return "it is empty";
    if (domain.find("://") != std::string::npos) return "it holds a scheme such as https://";
    if (std::ranges::any_of(domain, isBlankOrControl)) return "it holds a blank or a control character";
    if (domain.find('/') != std::string::npos) return "it holds a path (\"/\")";
    if (domain.find(':') != std::string::npos) return "it holds a port (\":\")";
    if (domain.front() == '.' || domain.back() == '.') return "it begins or ends with a dot";
    if (domain.find("..") != std::string::npos) return "it holds two dots in a row";
    if (auto bad = std::ranges::find_if(domain, [](char c) { return c != '.' && !isLabelByte(c); });
        bad != domain.end()) {
        const auto byte = static_cast<uint8_t>(*bad);
        return byte < 0x80
                   ? "it holds \"" + std::string(1, *bad) + "\"; only letters, digits, hyphens and dots may"
                   : std::string(
                         "it holds a character outside ASCII; only letters, digits, hyphens "
                         "and dots may");
    }
    std::string_view rest = domain;
    std::string_view label;
    for (;;) {
        const size_t dot = rest.find('.');
        label = rest.substr(0, dot);
        if (std::string problem = labelProblem(label); !problem.empty()) return problem;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (std::ranges::all_of(label, isDigit)) return "it reads as an IP address, not a domain name";
    if (common::lowerCase(domain) == "localhost") return "localhost is the machine's own name";
    if (const size_t longest = longestDomain(domain); domain.size() > longest)
        return "it is " + std::to_string(domain.size()) + " characters long; at most " +
               std::to_string(longest) + " leave room for the names formed from it";
    return {};
}

}  // namespace

common::Result<void> checkBaseDomain(const std::string& baseDomain) {
    if (const std::string problem = domainProblem(baseDomain); !problem.empty())
        return common::fail("invalid base domain \"" + shownInput(baseDomain) + "\": " + problem + "; " +
                            std::string(kBaseDomainHint));
    return {};
}

common::Result<void> checkHostsValues(const std::string& baseDomain, const std::string& ipAddress) {
    if (auto valid = checkBaseDomain(baseDomain); !valid) return valid;
    return checkIpAddress(ipAddress);
}

}  // namespace internal::hosts
