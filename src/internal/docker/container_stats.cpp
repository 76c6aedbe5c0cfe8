// Sampling, reading and matching the engine's container figures.
#include "internal/docker/container_stats.hpp"

#include <algorithm>

#include "internal/docker/context.hpp"
#include "internal/docker/json_fields.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

using nlohmann::json;

// The container ID's 64 hex digits; a shorter one is taken as given (a CLI without --no-trunc).
bool isContainerId(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name as Docker allows it: short, and no control in it (it is only ever compared).
bool isContainerName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && std::ranges::none_of(name, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// Docker's figures are short words of printable ASCII ("0.07%", "796KiB / 64MiB", "--").
std::string figureOf(const json& object, const char* key) {
    auto value = textField(object, key);
    if (!value || value->size() > kStatsFigureLimit) return {};
    const bool plain = std::ranges::all_of(*value, [](char c) { return c >= 0x20 && c <= 0x7e; });
    return plain ? *value : std::string();
}

std::string textOf(const json& object, const char* key) {
    auto value = textField(object, key);
    return value ? *value : std::string();
}

}  // namespace

std::vector<std::string> containerStatsArguments() {
    return {"stats", "--no-stream", "--no-trunc", "--format", "{{json .}}"};
}

process::ProcessSpec buildContainerStatsCommand(const std::string& dockerContext) {
    std::vector<std::string> docker = {"docker"};
    const auto arguments = containerStatsArguments();
    docker.insert(docker.end(), arguments.begin(), arguments.end());
    if (!isWslContext(dockerContext)) return {.argv = std::move(docker)};
    return {.argv = wslArgv(wslDistroOf(dockerContext), {"bash", "-c", shellQuoteAll(docker)})};
}

std::vector<ContainerStats> parseContainerStats(std::string_view output) {
    std::vector<ContainerStats> stats;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.size() > kStatsLineLimit) continue;
        const auto object = json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) continue;
        ContainerStats entry{.id = textOf(object, "ID"),
                             .name = textOf(object, "Name"),
                             .cpu = figureOf(object, "CPUPerc"),
                             .memory = figureOf(object, "MemUsage")};
        if (!isContainerId(entry.id)) entry.id.clear();
        if (!isContainerName(entry.name)) entry.name.clear();
        if (entry.id.empty() && entry.name.empty()) continue;
        stats.push_back(std::move(entry));
    }
    return stats;
}

const ContainerStats* statsOf(const ContainerInfo& container, const std::vector<ContainerStats>& stats) {
    if (container.name.empty()) return nullptr;
    const bool task = !container.replicas.empty() || !container.node.empty();
    for (const ContainerStats& entry : stats) {
        if (entry.name == container.name) return &entry;
        if (!task || !entry.name.starts_with(container.name + ".")) continue;
        // The task's container is its name and the task's ID: one more word, no further dot.
        const std::string_view taskId = std::string_view(entry.name).substr(container.name.size() + 1);
        if (!taskId.empty() && taskId.find('.') == std::string_view::npos) return &entry;
    }
    return nullptr;
}

Result<std::vector<ContainerStats>> SampleContainerStats(const std::string& installDir,
                                                         const process::OutputCap& cap,
                                                         std::stop_token stop) {
    const auto command = buildContainerStatsCommand(resolveContext(installDir).name);
    auto output = process::readOutputWithin(command, cap, std::move(stop));
    if (!output) return std::unexpected(output.error());
    return parseContainerStats(*output);
}

}  // namespace internal::docker
