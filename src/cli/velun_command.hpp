// The `velun` command as a function of its arguments and terminal, so tests
// can run it in-process: parses, runs one workflow to its end, gives the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/terminal.hpp"

namespace cli {

enum ExitStatus : int {
    kSucceeded = 0,
    kFailed = 1,
    kUsageError = 2,
    kDeclined = 3,
    // Installed, started or updated, but the platform was not ready in time.
    kNotReady = 4,
    // `update --check` only.
    kUpdateAvailable = 10,
};

// `args` excludes the program name.
int runVelun(const std::vector<std::string>& args, const Terminal& terminal);

}  // namespace cli
