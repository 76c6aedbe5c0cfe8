// The published ports read from Compose's resolved file.
#include "internal/docker/published_ports.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "internal/docker/compose.hpp"
#include "internal/process/capped_read.hpp"

namespace internal::docker {
namespace {

using nlohmann::json;

// A hostile file may publish a range of every port; none worth naming has so many.
constexpr int kLongestRange = 1024;

bool parsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port <= 65535;
}

// "443", 443 or "8000-8001": the first and last port, or nothing to say.
bool portRange(const json& published, int& first, int& last) {
    if (published.is_number_integer()) {
        first = last = published.get<int>();
        return first > 0 && first <= 65535;
    }
    if (!published.is_string()) return false;
    const std::string& text = published.get_ref<const std::string&>();
    const std::string_view range = text;
    const auto dash = range.find('-');
    if (!parsePort(range.substr(0, dash), first)) return false;
    last = first;
    return dash == std::string_view::npos || (parsePort(range.substr(dash + 1), last) && last >= first);
}

}  // namespace

std::vector<int> parsePublishedPorts(std::string_view composeConfig) {
    std::vector<int> ports;
    const auto document = json::parse(composeConfig, nullptr, false);
    const auto services = document.is_object() ? document.find("services") : document.end();
    if (services == document.end() || !services->is_object()) return ports;
    for (const auto& [name, service] : services->items()) {
        const auto listed = service.is_object() ? service.find("ports") : service.end();
        if (listed == service.end() || !listed->is_array()) continue;
        for (const auto& entry : *listed) {
            if (!entry.is_object()) continue;
            const auto protocol = entry.find("protocol");
            if (protocol != entry.end() && protocol->is_string() && protocol->get<std::string>() != "tcp")
                continue;
            const auto published = entry.find("published");
            int first = 0, last = 0;
            if (published == entry.end() || !portRange(*published, first, last)) continue;
            for (int port = first; port <= last && port - first < kLongestRange; ++port)
                if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
        }
    }
    return ports;
}

common::Result<std::vector<int>> PublishedHostPorts(const std::string& installDir) {
    auto resolved =
        process::readOutputWithin(buildDockerComposeCommand(installDir, {"config", "--format", "json"}),
                                  {.time = std::chrono::seconds(10)});
    if (!resolved) return std::unexpected(resolved.error());
    return parsePublishedPorts(*resolved);
}

}  // namespace internal::docker
