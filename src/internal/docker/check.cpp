// Probing for Docker and its Compose plugin, telling the reasons it cannot be
// used apart, and the console offer to install Docker when it is missing.
#include "internal/docker/check.hpp"

#include <cerrno>
#include <iostream>
#include <sstream>
#include <string>

#include "internal/common/environment.hpp"
#include "internal/common/letter_case.hpp"
#include "internal/docker/docker_install.hpp"
#include "internal/docker/help_texts.hpp"
#include "internal/docker/socket_access.hpp"
#include "internal/process/docker_host_secret.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

// The first word of the next line; "" for an empty line or ended input.
std::string firstWordOfLine(std::istream& answers) {
    std::string line;
    if (!std::getline(answers, line)) return {};
    std::istringstream words(line);
    std::string word;
    words >> word;
    return word;
}

std::unexpected<DockerFailure> failure(DockerProblem problem, Error error) {
    return std::unexpected(DockerFailure{.problem = problem, .error = std::move(error)});
}

// `docker version` failed: the program is missing, the socket refuses us, or
// the engine does not answer, in its own words where it gave any.
std::unexpected<DockerFailure> versionProbeFailed(const Error& probed) {
    if (probed.innermostOsError() == ENOENT)
        return failure(DockerProblem::Missing,
                       Error::wrap("docker is not available: ", probed, "\n\n" + dockerHelpText()));
    if (DockerSocketDenied())
        return failure(DockerProblem::SocketDenied,
                       Error::wrap("Docker is installed, but this user may not use it: access to Docker's "
                                   "socket (" +
                                       dockerSocketPath() + ") was denied (",
                                   probed, ")"));
    const std::string& lines = probed.childOutputInChain();
    std::string said = lines.empty() ? probed.message() : lines.substr(lines.rfind('\n') + 1);
    return std::unexpected(
        DockerFailure{.problem = DockerProblem::EngineUnreachable,
                      .error = Error::withCause("the Docker engine at " + engineAddress() +
                                                    " is not reachable: " + said + "\n\n" + engineStartHint(),
                                                probed),
                      .said = said});
}

}  // namespace

std::string engineAddress() {
    const std::string host = common::environmentVariable("DOCKER_HOST");
    return host.empty() ? "unix://" + dockerSocketPath() : process::withoutPassword(host);
}

std::string engineStartHint() { return "Start Docker (sudo systemctl start docker) or check DOCKER_HOST"; }

DockerResult<> ProbeDocker(bool verbose) {
    const process::Output output = process::outputFor(verbose);
    if (auto probed = process::runProcess({.argv = {"docker", "version"}, .output = output}); !probed)
        return versionProbeFailed(probed.error());
    if (auto probed = process::runProcess({.argv = {"docker", "compose", "version"}, .output = output});
        !probed)
        return failure(
            DockerProblem::ComposeMissing,
            Error::wrap("docker compose is not available: ", probed.error(), "\n\n" + composeHelpText()));
    return {};
}

Result<void> CheckDocker(bool verbose) {
    if (auto probed = ProbeDocker(verbose); !probed) return std::unexpected(probed.error().error);
    return {};
}

DockerResult<> CheckDockerWithSetup(bool verbose, std::istream& answers, common::Channel offerChannel) {
    auto checked = ProbeDocker(verbose);
    if (checked || checked.error().problem != DockerProblem::Missing) return checked;

    common::writeOutput(offerChannel, installationOffer());
    // The word carries no surrounding white space, so lower-casing is all that is left.
    if (common::lowerCase(firstWordOfLine(answers)) != "yes") return checked;
    if (auto installed = installDockerOnLinux(verbose); !installed)
        return failure(DockerProblem::Missing, installed.error());
    return {};
}

DockerResult<> CheckDockerWithSetup(bool verbose) { return CheckDockerWithSetup(verbose, std::cin); }

}  // namespace internal::docker
