// Probing for Docker and its Compose plugin, and the console offer to install
// Docker when either is missing.
#include "internal/docker/check.hpp"

#include <iostream>
#include <sstream>
#include <string>

#include "internal/common/letter_case.hpp"
#include "internal/docker/docker_install.hpp"
#include "internal/docker/help_texts.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

using common::failWrapped;

// The first word of the next line; "" for an empty line or ended input.
std::string firstWordOfLine(std::istream& answers) {
    std::string line;
    if (!std::getline(answers, line)) return {};
    std::istringstream words(line);
    std::string word;
    words >> word;
    return word;
}

}  // namespace

Result<void> CheckDocker(bool verbose) {
    const process::Output output = process::outputFor(verbose);
    if (auto probed = process::runProcess({.argv = {"docker", "version"}, .output = output}); !probed)
        return failWrapped("docker is not available: ", probed.error(), "\n\n" + dockerHelpText());
    if (auto probed = process::runProcess({.argv = {"docker", "compose", "version"}, .output = output});
        !probed)
        return failWrapped("docker compose is not available: ", probed.error(), "\n\n" + composeHelpText());
    return {};
}

Result<void> CheckDockerWithSetup(bool verbose, std::istream& answers, common::Channel offerChannel) {
    auto checked = CheckDocker(verbose);
    if (checked) return {};

    common::writeOutput(offerChannel, installationOffer());
    // The word carries no surrounding white space, so lower-casing is all that is left.
    if (common::lowerCase(firstWordOfLine(answers)) == "yes") return installDockerOnLinux(verbose);
    return checked;
}

Result<void> CheckDockerWithSetup(bool verbose) { return CheckDockerWithSetup(verbose, std::cin); }

}  // namespace internal::docker
