// The platform's host names below a base domain.
#include "internal/hosts/hosts.hpp"

namespace internal::hosts {

std::vector<std::string> GetVelunHosts(const std::string& baseDomain) {
    std::vector<std::string> names;
    for (std::string_view service : kServiceNames) names.push_back(std::string(service) + "." + baseDomain);
    names.push_back(baseDomain);
    return names;
}

}  // namespace internal::hosts
