// Reading a listed container's ports text into host ports and browser addresses.
#include "internal/docker/port_addresses.hpp"

#include <algorithm>
#include <charconv>

namespace internal::docker {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool boundToEveryAddress(std::string_view address) {
    return address.empty() || address == "0.0.0.0" || address == "::" || address == "*";
}

}  // namespace

std::vector<ListedPort> listedPorts(std::string_view ports) {
    std::vector<ListedPort> published;
    while (!ports.empty()) {
        const std::size_t comma = ports.find(',');
        const std::string_view entry = trimmed(ports.substr(0, comma));
        ports.remove_prefix(comma == std::string_view::npos ? ports.size() : comma + 1);
        // "<address>:<port>[-<last>]-><target>/<protocol>"; the address may itself hold colons (IPv6).
        const std::size_t arrow = entry.find("->");
        if (arrow == std::string_view::npos) continue;
        const std::string_view host = entry.substr(0, arrow);
        const std::size_t colon = host.rfind(':');
        if (colon == std::string_view::npos) continue;
        std::string_view address = host.substr(0, colon);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        const std::string_view portText = host.substr(colon + 1);
        int port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc{} || end == portText.data() || port <= 0 || port > 65535) continue;
        if (end != portText.data() + portText.size() && *end != '-') continue;
        const std::size_t slash = entry.rfind('/');
        const std::string_view protocol = slash == std::string_view::npos || slash < arrow
                                              ? std::string_view("tcp")
                                              : entry.substr(slash + 1);
        published.push_back({std::string(address), port, std::string(protocol)});
    }
    return published;
}

std::vector<std::string> browserAddresses(std::string_view ports, const std::string& anyHost) {
    std::vector<std::string> addresses;
    for (const auto& port : listedPorts(ports)) {
        if (port.protocol != "tcp") continue;
        std::string host = boundToEveryAddress(port.hostAddress) ? anyHost : port.hostAddress;
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        const bool secure = port.hostPort == 443 || port.hostPort == 8443;
        std::string address = (secure ? "https://" : "http://") + host;
        if (port.hostPort != (secure ? 443 : 80)) address += ":" + std::to_string(port.hostPort);
        address += "/";
        if (std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(std::move(address));
    }
    return addresses;
}

}  // namespace internal::docker
