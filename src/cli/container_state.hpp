// The second half of `velun status`: the platform's containers as the engine
// sees them, through the same Compose invocation and Docker context as start and stop.
#pragma once

#include "cli/terminal.hpp"
#include "internal/config/config.hpp"

namespace cli {

// Prints a heading and `docker compose ps` for the record's installation
// directory; on failure prints an error block on standard error. True on success.
bool printContainerState(const internal::config::Config& record, bool verbose, const Terminal& terminal);

}  // namespace cli
