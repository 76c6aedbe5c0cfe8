// Running command lines as root inside a WSL distribution through the `wsl` program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// The name with every character but A-Z, a-z, 0-9, ".", "_" and "-" removed.
std::string sanitizeDistroToken(std::string_view distro);

// "wsl", "-d", <cleaned distro>, "-u", "root", "--", then `command`.
std::vector<std::string> wslArgv(std::string_view distro, const std::vector<std::string>& command);

// "> wsl <arguments after the program name>", the echo printed before a wsl child starts.
std::string wslEcho(const std::vector<std::string>& argv);

// Runs `command` as root in the distribution: split into words when it holds no
// "&&", "||" or "|", then through "bash -c", then "sh -c"; the last attempt's
// outcome is returned. `verbose` prints the echoes, `attach` passes the output on.
Result<void> runWSLCommand(const std::string& distro, const std::string& command, bool verbose, bool attach);

}  // namespace internal::docker
