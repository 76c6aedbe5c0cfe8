// The host ports a listed container publishes, read from Docker's ports text
// ("0.0.0.0:8080->80/tcp, [::]:8080->80/tcp"), and the address a browser
// opens for one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace internal::docker {

struct ListedPort {
    std::string hostAddress;  // as Docker writes it: "0.0.0.0", "::", "127.0.0.1", "*", or ""
    int hostPort = 0;
    std::string protocol;  // "tcp", "udp", "sctp"

    bool operator==(const ListedPort&) const = default;
};

// Every published entry of `ports` (those with "->"), in order; a range of
// ports gives its first. Entries that cannot be read are left out.
std::vector<ListedPort> listedPorts(std::string_view ports);

// The addresses a browser opens for the TCP ports among `ports`, each once:
// "https://" for 443 and 8443, else "http://"; the host is the one the port is
// bound to, or `anyHost` for a port bound to every address ("0.0.0.0", "::",
// "*"); an IPv6 address in brackets.
std::vector<std::string> browserAddresses(std::string_view ports, const std::string& anyHost);

}  // namespace internal::docker
