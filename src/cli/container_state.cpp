// The containers' state for `velun status`, from the core's status model.
#include "cli/container_state.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "internal/common/printable.hpp"
#include "internal/docker/container_words.hpp"
#include "internal/docker/engine_name.hpp"
#include "internal/docker/readiness.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"

namespace cli {

namespace {

using internal::common::printable;
using internal::docker::ContainerInfo;

using Row = std::vector<std::string>;

// Docker's texts reach the terminal: a carriage return or an escape sequence in
// a container's name could draw a row of its own ("all healthy") over the real one.
std::string orDash(const std::string& value) { return value.empty() ? "-" : printable(value); }

Row rowOf(const ContainerInfo& c, bool stack) {
    // The health is said once, in its own column, in the words the window and the JSON use.
    Row row = {orDash(c.service),
               printable(c.name),
               orDash(c.image),
               printable(internal::docker::stateWord(c)),
               internal::docker::healthWord(c),
               orDash(c.ports),
               orDash(internal::docker::statusWithoutHealth(c.status))};
    if (stack) row.insert(row.begin() + 1, {orDash(c.replicas), orDash(c.node)});
    return row;
}

// Characters, not bytes: Docker's texts may hold UTF-8 ("…"), which takes one column.
std::size_t widthOf(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string containerTable(const std::vector<ContainerInfo>& containers) {
    if (containers.empty()) return "No containers of this installation are known to Docker.\n";
    // A Swarm stack's tasks add where they run and how many of their service run.
    const bool stack = workflows::listsStack(containers);
    std::vector<Row> rows = {{"SERVICE", "NAME", "IMAGE", "STATE", "HEALTH", "PORTS", "STATUS"}};
    if (stack) rows[0].insert(rows[0].begin() + 1, {"REPLICAS", "NODE"});
    for (const auto& container : containers) rows.push_back(rowOf(container, stack));

    const std::size_t columns = rows[0].size();
    std::vector<std::size_t> widths(columns);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < columns; ++i) widths[i] = std::max(widths[i], widthOf(row[i]));

    std::string table;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < columns; ++i) {
            table += row[i];
            if (i + 1 < columns) table += std::string(widths[i] - widthOf(row[i]) + 2, ' ');
        }
        table += "\n";
    }
    return table;
}

std::string containersJson(const std::vector<ContainerInfo>& containers) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ContainerInfo& c : containers) {
        const int exitStatus = internal::docker::exitStatusOf(c);
        nlohmann::ordered_json entry = {{"service", c.service},
                                        {"name", c.name},
                                        {"id", c.id},
                                        {"image", c.image},
                                        {"state", c.state},
                                        {"exit_code", exitStatus >= 0 ? nlohmann::ordered_json(exitStatus)
                                                                      : nlohmann::ordered_json(nullptr)},
                                        {"health", internal::docker::healthWord(c)},
                                        {"ports", c.ports},
                                        {"running_for", c.runningFor},
                                        {"status", c.status}};
        // A stack's task: where it runs and how many of its service run.
        if (!c.replicas.empty()) {
            entry["replicas"] = c.replicas;
            entry["node"] = c.node;
        }
        list.push_back(std::move(entry));
    }
    // Whether each service, and so the platform, is up, by the same rules the wait after a start uses;
    // a platform without containers (stopped, or never started) is not up, whatever the wait would say.
    const auto readiness = internal::docker::assessReadiness(containers);
    nlohmann::ordered_json services = nlohmann::ordered_json::array();
    for (const auto& service : readiness.services)
        services.push_back(
            {{"service", service.service}, {"ready", service.ready}, {"state", service.state}});
    const nlohmann::ordered_json document = {
        {"containers", list}, {"services", services}, {"ready", readiness.ready() && !containers.empty()}};
    // Docker's texts are not ours to trust: bytes that are not UTF-8 become U+FFFD rather than an exception,
    // and all but ASCII is written as \u escapes, so that a right-to-left override reaches no terminal.
    return document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

bool printContainerState(const internal::config::Config& record, bool verbose, bool json,
                         const Terminal& terminal) {
    // Resolved once, from the record the command loaded, as the start and stop tasks do.
    const auto context = workflows::useRecordedDockerContext(record);

    // Which engine answers, without a password: a remote manager is easy to forget.
    (json ? terminal.err : terminal.out)
        << "\nDocker engine: " << printable(internal::docker::CurrentEngine()) << "\n"
        << std::flush;
    auto containers = internal::docker::ListContainers(record.InstallDir, context, verbose);
    if (!containers) {
        terminal.err << "\n=== Status Failed ===\nCould not list containers: "
                     << printable(containers.error().message(), internal::common::LineFeeds::Keep) << "\n\n"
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
