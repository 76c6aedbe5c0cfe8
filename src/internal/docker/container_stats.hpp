// The engine's CPU and memory figures of its running containers, one sample
// of `docker stats --no-stream` on the route of the Docker context, read as
// hostile text and matched to the installation's listed containers.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/containers.hpp"
#include "internal/process/capped_read.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

// One running container's figures as the engine words them.
struct ContainerStats {
    std::string id;      // the full container ID (lower-case hex); "" when Docker gave none that is one
    std::string name;    // the container's name
    std::string cpu;     // "1.50%"; "" when missing or not a short plain text
    std::string memory;  // "12.3MiB / 1.9GiB"; the same

    bool operator==(const ContainerStats&) const = default;
};

// A sample is a line of some 300 bytes a container: far more than any engine's
// worth, far less than would hurt. A line longer than kStatsLineLimit is no
// container's, and a figure longer than kStatsFigureLimit is none Docker writes.
inline constexpr std::size_t kStatsOutputLimit = 1024 * 1024;
inline constexpr std::size_t kStatsLineLimit = 4096;
inline constexpr std::size_t kStatsFigureLimit = 32;
// How long one sample may take before it is ended (a hung engine or CLI).
inline constexpr std::chrono::milliseconds kStatsTimeLimit{10000};

// `stats --no-stream --no-trunc --format {{json .}}`: every running container
// of the engine, one JSON object a line.
std::vector<std::string> containerStatsArguments();

// That command on the route of `dockerContext` (resolveContext's name): the
// local engine (DOCKER_HOST chooses it), or the same inside the WSL
// distribution. For a Swarm stack it is the engine the listing asks, which
// reports the containers it runs itself, not other nodes'.
process::ProcessSpec buildContainerStatsCommand(const std::string& dockerContext);

// The output of that command. A line that is not a JSON object, is longer than
// kStatsLineLimit, or names neither an ID nor a name is skipped; a field of
// another type than text counts as missing; a figure holding anything but
// printable ASCII, or longer than kStatsFigureLimit, is left empty.
std::vector<ContainerStats> parseContainerStats(std::string_view output);

// The figures of `container` in `stats`, matched by name: a Compose
// container's own, or for a Swarm stack's task ("velun_app.1") the container
// the engine runs for it ("velun_app.1.<task ID>"). nullptr for none.
const ContainerStats* statsOf(const ContainerInfo& container, const std::vector<ContainerStats>& stats);

// One sample for the installation in `installDir`, on the route of its Docker
// context, within `cap` (by default kStatsOutputLimit and kStatsTimeLimit);
// `stop` ends it early. Fails as process::readOutputWithin does.
Result<std::vector<ContainerStats>> SampleContainerStats(
    const std::string& installDir,
    const process::OutputCap& cap = {.bytes = kStatsOutputLimit, .time = kStatsTimeLimit},
    std::stop_token stop = {});

}  // namespace internal::docker
