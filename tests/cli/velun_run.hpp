// One `velun` command run in-process, its exit status and both streams kept,
// with `typed` as its standard input (a terminal when `atTerminal`).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/velun_command.hpp"

namespace cli_tests {

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

inline CommandRun velun(const std::vector<std::string>& args, const std::string& typed = {},
                        bool atTerminal = false) {
    std::istringstream in(typed);
    std::ostringstream out, err;
    const int status = cli::runVelun(args, {in, out, err, atTerminal, atTerminal});
    return {status, out.str(), err.str()};
}

}  // namespace cli_tests
