// Is Docker with its Compose plugin usable here, and, after a yes on the
// console, Docker's installation on Linux.
#pragma once

#include <istream>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// Probes `docker version` and `docker compose version`.
Result<void> CheckDocker(bool verbose);

// CheckDocker, and when it fails the installation offer on standard output with
// the answer read from `answers` (standard input in the program).
Result<void> CheckDockerWithSetup(bool verbose, std::istream& answers);
// CheckDockerWithSetup reading the answer from standard input.
Result<void> CheckDockerWithSetup(bool verbose);

}  // namespace internal::docker
