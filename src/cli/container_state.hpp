// The second half of `velun status`: the platform's containers as the engine
// reports them, as an aligned table or as JSON for scripts.
#pragma once

#include <string>
#include <vector>

#include "cli/terminal.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/containers.hpp"

namespace cli {

// Lists the containers of the record's installation (ListContainers, in the
// record's Docker context) and prints them after a heading as a table, or with
// `json` as JSON alone; on failure prints an error block on standard error.
// True on success.
bool printContainerState(const internal::config::Config& record, bool verbose, bool json,
                         const Terminal& terminal);

// One line a container under a header line, columns padded to the widest entry;
// a line of its own when there is no container. A Swarm stack's tasks add the
// columns REPLICAS and NODE after SERVICE. Every field is shown through printable;
// STATE, HEALTH and STATUS in the words of container_words.
std::string containerTable(const std::vector<internal::docker::ContainerInfo>& containers);

// {"containers":[{"service":...,"name":...,"id":...,"image":...,"state":...,
// "exit_code":N|null,"health":"healthy"|"unhealthy"|"starting"|"none",
// "ports":...,"running_for":...,"status":...}, ...],
// "services":[{"service":...,"ready":true|false,"state":...}, ...],"ready":true|false}
// and a line feed: a Swarm stack's task adds "replicas" and "node"; each service
// and the whole platform are judged by the readiness rules ("state" says why a
// service is not ready), and a platform without containers is not ready. ASCII only: the rest is written as
// \u escapes.
std::string containersJson(const std::vector<internal::docker::ContainerInfo>& containers);

}  // namespace cli
