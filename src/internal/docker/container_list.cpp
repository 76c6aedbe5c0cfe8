// Docker's JSON descriptions of containers turned into ContainerInfo: the two
// forms of `docker compose ps --format json` and the lines of `docker ps`.
#include <algorithm>
#include <string>

#include "internal/docker/containers.hpp"
#include "internal/docker/json_fields.hpp"

namespace internal::docker {
namespace {

using common::fail;
using nlohmann::json;

// Turns what docker compose ps and docker ps print into lists of ContainerInfo, sorted for
// display. parseComposePs tells a JSON array from JSON lines by the first visible character, while
// parseDockerPs expects lines. Objects go through composeEntry or dockerPsEntry, which insist on a
// name and a state and then derive what the command did not give directly, such as ports, health
// or a status text. One entry that cannot be read fails the whole parse, so the caller gets a full
// list or an error.
constexpr const char* kServiceLabel = "com.docker.compose.service";

// Reads one text field into `target`, so a run of them stops at the first that is not a text.
Result<void> readText(const json& object, const char* key, std::string& target) {
    auto value = textField(object, key);
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
}

// Docker writes "0.0.0.0:8080->80/tcp, 80/tcp": only the entries with an arrow are published.
std::string publishedOnly(std::string_view ports) {
    std::string kept;
    while (!ports.empty()) {
        const std::size_t comma = ports.find(',');
        std::string_view entry = ports.substr(0, comma);
        // Without a further comma the entry above was the whole rest, so `ports` is emptied here
        // and the loop ends.
        ports.remove_prefix(comma == std::string_view::npos ? ports.size() : comma + 1);
        while (entry.starts_with(' ')) entry.remove_prefix(1);
        if (entry.find("->") == std::string_view::npos) continue;
        if (!kept.empty()) kept += ", ";
        kept += entry;
    }
    return kept;
}

// Compose before 2.21 has no "Ports" text, only the structured "Publishers".
Result<std::string> portsOfPublishers(const json& publishers) {
    // A null list means that nothing is published, which is no error.
    if (publishers.is_null()) return std::string();
    if (!publishers.is_array()) return fail("the field \"Publishers\" is not a list");
    std::string ports;
    for (const json& publisher : publishers) {
        if (!publisher.is_object())
            return fail("the field \"Publishers\" holds something other than objects");
        const auto number = [&](const char* key) -> long long {
            const auto found = publisher.find(key);
            return found != publisher.end() && found->is_number_integer() ? found->get<long long>() : 0;
        };
        // Compose lists a port that is exposed but not published with the number 0. A missing or
        // non-integer number also reads as 0 and is skipped the same way, before its other fields
        // are checked.
        if (number("PublishedPort") == 0) continue;
        auto url = textField(publisher, "URL");
        auto protocol = textField(publisher, "Protocol");
        if (!url || !protocol) return fail("a published port of unknown shape");
        if (!ports.empty()) ports += ", ";
        ports += *url + ":" + std::to_string(number("PublishedPort")) + "->" +
                 std::to_string(number("TargetPort")) + "/" + *protocol;
    }
    return ports;
}

// docker ps has no health field; it writes the health into the status text.
std::string healthOfStatus(std::string_view status) {
    // The parentheses belong to the search: a bare "healthy" would also be found inside
    // "unhealthy". "Up 2 hours (healthy)" gives "healthy", and a status without any of the three
    // marks gives an empty text.
    if (status.find("(healthy)") != std::string_view::npos) return "healthy";
    if (status.find("(unhealthy)") != std::string_view::npos) return "unhealthy";
    if (status.find("(health: starting)") != std::string_view::npos) return "starting";
    return {};
}

// The value of one label in docker ps's "key=value,key=value" text.
std::string labelOf(std::string_view labels, std::string_view key) {
    while (!labels.empty()) {
        const std::size_t comma = labels.find(',');
        const std::string_view entry = labels.substr(0, comma);
        labels.remove_prefix(comma == std::string_view::npos ? labels.size() : comma + 1);
        // The "=" right after the key rules out longer keys that merely begin with it, and the
        // size check keeps that index inside the entry. Looking up "b" in "a=1,b=web" skips the
        // first entry and returns "web".
        if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=')
            return std::string(entry.substr(key.size() + 1));
    }
    return {};
}

// The name is checked first because the message about a missing state quotes it.
Result<void> requireNameAndState(const ContainerInfo& container) {
    if (container.name.empty()) return fail("a container without a name");
    if (container.state.empty()) return fail("the container " + container.name + " has no state");
    return {};
}

Result<ContainerInfo> composeEntry(const json& object) {
    ContainerInfo container;
    for (auto [key, target] : {std::pair{"Service", &container.service},
                               {"Name", &container.name},
                               {"Image", &container.image},
                               {"State", &container.state},
                               {"Health", &container.health},
                               {"RunningFor", &container.runningFor},
                               {"Status", &container.status},
                               {"Ports", &container.ports},
                               {"ID", &container.id}})
        if (auto read = readText(object, key, *target); !read) return std::unexpected(read.error());
    if (auto checked = requireNameAndState(container); !checked) return std::unexpected(checked.error());
    if (const auto exitCode = object.find("ExitCode");
        exitCode != object.end() && exitCode->is_number_integer() && container.state == "exited") {
        const auto code = exitCode->get<long long>();
        if (code >= 0 && code <= 255) container.exitCode = static_cast<int>(code);
    }

    if (const auto publishers = object.find("Publishers"); publishers != object.end()) {
        auto ports = portsOfPublishers(*publishers);
        if (!ports) return std::unexpected(ports.error());
        container.ports = std::move(*ports);
    } else {
        container.ports = publishedOnly(container.ports);
    }
    if (container.status.empty())
        container.status = container.state + (container.health.empty() ? "" : " (" + container.health + ")");
    return container;
}

Result<ContainerInfo> dockerPsEntry(const json& object) {
    ContainerInfo container;
    std::string labels;
    std::string ports;
    for (auto [key, target] : {std::pair{"Names", &container.name},
                               {"Image", &container.image},
                               {"State", &container.state},
                               {"RunningFor", &container.runningFor},
                               {"Status", &container.status},
                               {"Ports", &ports},
                               {"Labels", &labels},
                               {"Health", &container.health},
                               {"ID", &container.id}})
        if (auto read = readText(object, key, *target); !read) return std::unexpected(read.error());
    // A container with links has several names; the first is its own.
    container.name = container.name.substr(0, container.name.find(','));
    if (auto checked = requireNameAndState(container); !checked) return std::unexpected(checked.error());
    container.service = labelOf(labels, kServiceLabel);
    container.ports = publishedOnly(ports);
    if (container.health.empty()) container.health = healthOfStatus(container.status);
    return container;
}

// The name decides among containers of one service. An empty service sorts before all others, so
// containers without one come first.
void sortForDisplay(std::vector<ContainerInfo>& containers) {
    std::sort(containers.begin(), containers.end(), [](const ContainerInfo& a, const ContainerInfo& b) {
        return std::tie(a.service, a.name) < std::tie(b.service, b.name);
    });
}

// Each JSON object of the output through `entry`, with the failure put in the
// words of the command whose output it was.
template <class Entry>
Result<std::vector<ContainerInfo>> parseLines(std::string_view output, std::string_view command,
                                              Entry entry) {
    std::vector<ContainerInfo> containers;
    auto read = forEachJsonLine(output, [&](const json& object) -> Result<void> {
        // The entry's error is passed up bare, since the command's name is put in front of it
        // once, below.
        auto container = entry(object);
        if (!container) return std::unexpected(container.error());
        containers.push_back(std::move(*container));
        return {};
    });
    if (!read)
        return fail(std::string(command) + " gave output that cannot be read: " + read.error().message());
    sortForDisplay(containers);
    return containers;
}

}  // namespace

Result<std::vector<ContainerInfo>> parseComposePs(std::string_view output) {
    constexpr std::string_view kCommand = "docker compose ps";
    // Blank output has no first character and goes to the line reader, as does anything that does
    // not open with "[".
    const std::size_t first = output.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || output[first] != '[')
        return parseLines(output, kCommand, composeEntry);

    // Before 2.21: the whole list as one JSON array.
    const auto list = json::parse(output, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return fail(std::string(kCommand) +
                    " gave output that cannot be read: not a JSON list: " + excerpt(output.substr(first)));
    std::vector<ContainerInfo> containers;
    for (const json& object : list) {
        // The array may hold values of any kind, and composeEntry looks up keys, so anything but
        // an object is turned into an error before it gets there.
        Result<ContainerInfo> container =
            object.is_object() ? composeEntry(object) : fail("an entry that is not a JSON object");
        if (!container)
            return fail(std::string(kCommand) +
                        " gave output that cannot be read: " + container.error().message());
        containers.push_back(std::move(*container));
    }
    sortForDisplay(containers);
    return containers;
}

Result<std::vector<ContainerInfo>> parseDockerPs(std::string_view output) {
    return parseLines(output, "docker ps", dockerPsEntry);
}

// Without --all docker ps leaves out stopped containers. The format gives one JSON object a line,
// as parseDockerPs expects, and the filter is the one containerEventsArguments uses.
std::vector<std::string> dockerPsArguments(const std::string& projectDirectory) {
    return {"ps", "--all", "--filter", projectFilter(projectDirectory), "--format", "{{json .}}"};
}

}  // namespace internal::docker
