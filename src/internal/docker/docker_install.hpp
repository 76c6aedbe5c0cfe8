// Installing Docker Engine on Linux with Docker's convenience script, after the
// operator said yes on the console.
#pragma once

#include <string_view>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// Downloads the script of this build, checks its SHA-256, runs it with sudo,
// adds the user to the docker group, starts the service and checks again.
Result<void> installDockerOnLinux(bool verbose);

namespace detail {
// installDockerOnLinux with the script address and expected digest given, so
// that tests can feed it a script of their own.
Result<void> installDockerOnLinux(bool verbose, std::string_view scriptUrl, std::string_view expectedSha256);
}  // namespace detail

}  // namespace internal::docker
