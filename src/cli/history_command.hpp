// `velun history`: the working directory's history of what ran, as lines or as JSON.
#pragma once

#include <string>

#include "cli/terminal.hpp"

namespace cli {

// Prints the history of `workDir` on standard output; gives the exit status
// (a history that cannot be read is said on standard error, with status 1).
int printHistory(const std::string& workDir, bool json, const Terminal& terminal);

}  // namespace cli
