// Is Docker with its Compose plugin usable here, and if not, why: no docker
// program, an engine that does not answer, a socket that refuses this user, or
// no Compose. Only a missing docker program is offered Docker's installation on
// Linux, after a yes on the console.
#pragma once

#include <expected>
#include <istream>
#include <string>

#include "internal/common/error.hpp"
#include "internal/common/output_stream.hpp"

namespace internal::docker {

using common::Error;
using common::Result;

enum class DockerProblem {
    Missing,            // no docker program to start
    EngineUnreachable,  // docker runs, but the engine it talks to does not answer
    SocketDenied,       // the local engine's socket refuses this user
    ComposeMissing,     // the engine answers, the Compose plugin is not there
};

// Why Docker cannot be used, with the error to show ("docker is not
// available: ...", "the Docker engine at ... is not reachable: ...", ...).
struct DockerFailure {
    DockerProblem problem;
    Error error;
    // For an engine that does not answer: what docker said about it (its last
    // line of standard error), else docker's exit.
    std::string said = {};
};

template <class T = void>
using DockerResult = std::expected<T, DockerFailure>;

// Probes `docker version` and `docker compose version`.
DockerResult<> ProbeDocker(bool verbose);
// ProbeDocker's error alone.
Result<void> CheckDocker(bool verbose);

// The address the docker program talks to: DOCKER_HOST without its secret, else
// the local socket.
std::string engineAddress();
// What to do about an engine that does not answer.
std::string engineStartHint();

// ProbeDocker, and when the docker program is missing the installation offer on
// the output stream, on the channel the operator reads (`offerChannel`:
// standard output, or standard error where standard output goes to a file
// while the answer comes from a terminal), with the answer read from `answers`
// (standard input in the program). Any other problem is no reason to install
// Docker: it is returned as it is, without an offer.
DockerResult<> CheckDockerWithSetup(bool verbose, std::istream& answers,
                                    common::Channel offerChannel = common::Channel::Out);
// CheckDockerWithSetup reading the answer from standard input.
DockerResult<> CheckDockerWithSetup(bool verbose);

}  // namespace internal::docker
