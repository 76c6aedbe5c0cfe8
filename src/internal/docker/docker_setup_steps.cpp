// The root steps of Docker's installation, with the lines each prints.
#include "internal/docker/docker_setup_steps.hpp"

#include "internal/common/letter_case.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

using common::fail;
using common::failWrapped;

// Runs the root part of a Docker installation as child processes and prints a line before and
// after each command. Every argument list is built here by putting the `asRoot` words in front of
// the step's own: {"sudo"} with {"sh", path} gives sudo, sh, path, and an empty `asRoot` leaves
// the step's words alone. The steps share no state and do not call each other. runInstallScript
// does not look at the digest, so its caller has to pass checkScriptDigest first.
std::vector<std::string> command(const std::vector<std::string>& asRoot, std::vector<std::string> words) {
    std::vector<std::string> argv = asRoot;
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

}  // namespace

Result<void> checkScriptDigest(std::string_view actualSha256, std::string_view expectedSha256) {
    // Hex digits may come in either case, so both sides are lowered before comparing: "AB12"
    // matches "ab12". The error then shows both in lower case too.
    const std::string actual = common::lowerCase(std::string(actualSha256));
    const std::string expected = common::lowerCase(std::string(expectedSha256));
    if (actual != expected)
        return fail("the Docker installation script does not have the expected SHA-256 digest (expected " +
                    expected + ", got " + actual + "); it was not run");
    return {};
}

Result<void> runInstallScript(const std::vector<std::string>& asRoot, const std::string& scriptPath) {
    common::printOutput("\n→ Installing Docker (this may take a few minutes)...\n");
    auto installed = process::runProcess(
        {.argv = command(asRoot, {"sh", scriptPath}), .output = process::Output::Attached});
    if (!installed) return failWrapped("failed to install Docker: ", installed.error());
    common::printOutput("✓ Docker installed\n");
    return {};
}

void addUserToDockerGroup(const std::vector<std::string>& asRoot, const std::string& user, bool verbose) {
    common::printOutput("\n→ Adding current user to docker group...\n");
    // The -a matters: usermod -G alone would replace the user's other supplementary groups with
    // docker instead of adding it.
    auto added = process::runProcess(
        {.argv = command(asRoot, {"usermod", "-aG", "docker", user}), .output = process::outputFor(verbose)});
    if (!added) {
        common::printOutput(" Warning: Failed to add user to docker group: " + added.error().message() +
                            "\nYou may need to run: sudo usermod -aG docker $USER\n");
    } else {
        common::printOutput("✓ User added to docker group\n");
    }
}

void startDockerService(const std::vector<std::string>& asRoot, bool verbose) {
    common::printOutput("\n→ Starting Docker service...\n");
    auto started = process::runProcess(
        {.argv = command(asRoot, {"systemctl", "start", "docker"}), .output = process::outputFor(verbose)});
    // Tried only when the plain start failed; it also enables the unit at boot. Its result
    // replaces the first one, so a warning below carries the error of this second attempt.
    if (!started)
        started = process::runProcess({.argv = command(asRoot, {"systemctl", "enable", "--now", "docker"}),
                                       .output = process::outputFor(verbose)});
    if (!started) {
        common::printOutput(" Warning: Failed to start Docker service: " + started.error().message() +
                            "\nYou may need to run: sudo systemctl start docker\n");
    } else {
        common::printOutput("✓ Docker service started\n");
    }
}

}  // namespace internal::docker
