// Builds the status line and the installation summary from a record.
#include "workflows/status_text.hpp"

#include <algorithm>
#include <map>

#include "internal/common/printable.hpp"
#include "internal/docker/engine_name.hpp"

namespace workflows {

std::string installedStatusLine(const std::string& version) {
    return "Status: Installed (Version " + version + ")";
}

std::string engineNote(bool swarm, const std::string& engine) {
    std::string note = swarm ? " \u00B7 Swarm stack" : "";
    if (swarm || engine != internal::docker::kLocalDefaultEngine) note += " \u00B7 engine: " + engine;
    return note;
}

std::string containerCountLine(const std::vector<internal::docker::ContainerInfo>& containers) {
    if (containers.empty()) return "no containers";
    std::map<std::string, std::size_t> counts;
    for (const auto& container : containers) ++counts[container.state.empty() ? "unknown" : container.state];
    std::vector<std::pair<std::string, std::size_t>> states(counts.begin(), counts.end());
    // Most frequent first; equal counts stay in the map's (alphabetical) order.
    std::ranges::stable_sort(states, [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string line =
        std::to_string(containers.size()) + (containers.size() == 1 ? " container: " : " containers: ");
    for (const auto& [state, count] : states) {
        if (&state != &states.front().first) line += ", ";
        // The engine's word, not ours: a line feed or an escape in it must not draw a line of its own.
        line += std::to_string(count) + " " + internal::common::printable(state);
    }
    return line;
}

std::string statusText(const internal::config::Config& record, const std::string& containers) {
    const std::string lines[] = {
        "VELUN Installation Status",
        "========================",
        "",
        "Installation Directory: " + record.InstallDir,
        "Version: " + record.Version,
        "Base URL: " + record.BaseURL,
        "IP Address: " + record.IPAddress,
        "",
        "Container Status:",
        "----------------",
        containers,
    };
    std::string text;
    for (const auto& line : lines) {
        if (&line != &lines[0]) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace workflows
