// Is Docker with its Compose plugin usable here, and, after a yes on the
// console, Docker's installation on Linux.
#pragma once

#include <istream>

#include "internal/common/error.hpp"
#include "internal/common/output_stream.hpp"

namespace internal::docker {

using common::Result;

// Probes `docker version` and `docker compose version`.
Result<void> CheckDocker(bool verbose);

// CheckDocker, and when it fails the installation offer on the output stream,
// on the channel the operator reads (`offerChannel`: standard output, or standard
// error where standard output goes to a file while the answer comes from a
// terminal), with the answer read from `answers` (standard input in the program).
Result<void> CheckDockerWithSetup(bool verbose, std::istream& answers,
                                  common::Channel offerChannel = common::Channel::Out);
// CheckDockerWithSetup reading the answer from standard input.
Result<void> CheckDockerWithSetup(bool verbose);

}  // namespace internal::docker
