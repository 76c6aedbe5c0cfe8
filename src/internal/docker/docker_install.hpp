// Installing Docker Engine on Linux with Docker's convenience script, after the
// operator said yes on the console (through sudo) or in the window (through
// pkexec and the installer helper).
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// Downloads the script of this build, checks its SHA-256, runs it with sudo,
// adds the user to the docker group, starts the service and checks again.
Result<void> installDockerOnLinux(bool verbose);

// The same for a window, which has no terminal for sudo to ask on: the checked
// script goes to `pkexec <helperPath> [--verbose] <script>`, whose helper checks
// it again as root, runs it, adds the user to the docker group and starts the
// service; then the check again.
Result<void> installDockerAsAdministrator(bool verbose, const std::string& helperPath);

namespace detail {
// installDockerOnLinux with the script address and expected digest given, so
// that tests can feed it a script of their own.
Result<void> installDockerOnLinux(bool verbose, std::string_view scriptUrl, std::string_view expectedSha256);
Result<void> installDockerAsAdministrator(bool verbose, const std::string& helperPath,
                                          std::string_view scriptUrl, std::string_view expectedSha256);
}  // namespace detail

}  // namespace internal::docker
