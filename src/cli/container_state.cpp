// The containers' state for `velun status`, from the core's status model.
#include "cli/container_state.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "internal/docker/environment.hpp"

namespace cli {

namespace {

using internal::docker::ContainerInfo;

constexpr std::size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

std::string orDash(const std::string& value) { return value.empty() ? "-" : value; }

Row rowOf(const ContainerInfo& c) {
    return {orDash(c.service), c.name, orDash(c.image), c.state, orDash(c.health), orDash(c.ports), orDash(c.status)};
}

// Characters, not bytes: Docker's texts may hold UTF-8 ("…"), which takes one column.
std::size_t widthOf(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string containerTable(const std::vector<ContainerInfo>& containers) {
    if (containers.empty()) return "No containers of this installation are known to Docker.\n";
    std::vector<Row> rows = {{"SERVICE", "NAME", "IMAGE", "STATE", "HEALTH", "PORTS", "STATUS"}};
    for (const auto& container : containers) rows.push_back(rowOf(container));

    std::array<std::size_t, kColumns> widths{};
    for (const auto& row : rows)
        for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], widthOf(row[i]));

    std::string table;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < kColumns; ++i) {
            table += row[i];
            if (i + 1 < kColumns) table += std::string(widths[i] - widthOf(row[i]) + 2, ' ');
        }
        table += "\n";
    }
    return table;
}

std::string containersJson(const std::vector<ContainerInfo>& containers) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ContainerInfo& c : containers)
        list.push_back({{"service", c.service},
                        {"name", c.name},
                        {"image", c.image},
                        {"state", c.state},
                        {"health", c.health},
                        {"ports", c.ports},
                        {"running_for", c.runningFor},
                        {"status", c.status}});
    // Docker's texts are not ours to trust: bytes that are not UTF-8 become U+FFFD rather than an exception.
    return nlohmann::ordered_json{{"containers", list}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

bool printContainerState(const internal::config::Config& record, bool verbose, bool json, const Terminal& terminal) {
    // The context travels exactly as the start and stop tasks pass it on.
    if (!record.DockerContext.empty()) internal::docker::setDockerContextVariable(record.DockerContext);

    auto containers = internal::docker::ListContainers(record.InstallDir, verbose);
    if (!containers) {
        terminal.err << "\n=== Status Failed ===\nCould not list containers: " << containers.error().message() << "\n\n"
                     << std::flush;
        return false;
    }
    if (json)
        terminal.out << containersJson(*containers) << std::flush;
    else
        terminal.out << "\nContainers:\n" << containerTable(*containers) << std::flush;
    return true;
}

}  // namespace cli
