// Docker's installation on Linux. The script is downloaded into a fresh private
// directory, never a fixed name in the shared /tmp, so that no other local user
// can plant or swap it between the digest check and the run as root.
#include "internal/docker/docker_install.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

#include "build_settings.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/letter_case.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/check.hpp"
#include "internal/http/sha256.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;

constexpr const char* kScriptFileName = "get-docker.sh";

// A new directory only we can enter (mkdtemp makes it 0700), under $TMPDIR or /tmp.
Result<std::string> makePrivateDirectory() {
    std::string base = common::environmentVariable("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/velun-docker-install-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(Error::fromErrno("could not create a private directory in " + base, errno));
    return pattern;
}

Result<void> verifyDigest(const std::string& scriptPath, std::string_view expectedSha256) {
    auto actual = http::sha256OfFile(scriptPath);
    if (!actual) return failWrapped("could not check the Docker installation script: ", actual.error());
    const std::string expected = common::lowerCase(std::string(expectedSha256));
    if (*actual != expected)
        return fail("the Docker installation script does not have the expected SHA-256 digest (expected " +
                    expected + ", got " + *actual + "); it was not run");
    return {};
}

std::string currentUserName() {
    std::string user = common::environmentVariable("USER");
    return user.empty() ? common::environmentVariable("LOGNAME") : user;
}

void addUserToDockerGroup(bool verbose) {
    common::printOutput("\n→ Adding current user to docker group...\n");
    auto added = process::runProcess({.argv = {"sudo", "usermod", "-aG", "docker", currentUserName()},
                                      .output = process::outputFor(verbose)});
    if (!added) {
        common::printOutput(" Warning: Failed to add user to docker group: " + added.error().message() +
                            "\nYou may need to run: sudo usermod -aG docker $USER\n");
    } else {
        common::printOutput("✓ User added to docker group\n");
    }
}

void startDockerService(bool verbose) {
    common::printOutput("\n→ Starting Docker service...\n");
    auto started = process::runProcess(
        {.argv = {"sudo", "systemctl", "start", "docker"}, .output = process::outputFor(verbose)});
    if (!started)
        started = process::runProcess({.argv = {"sudo", "systemctl", "enable", "--now", "docker"},
                                       .output = process::outputFor(verbose)});
    if (!started) {
        common::printOutput(" Warning: Failed to start Docker service: " + started.error().message() +
                            "\nYou may need to run: sudo systemctl start docker\n");
    } else {
        common::printOutput("✓ Docker service started\n");
    }
}

}  // namespace

namespace detail {

Result<void> installDockerOnLinux(bool verbose, std::string_view scriptUrl, std::string_view expectedSha256) {
    common::printOutput("\n→ Downloading Docker installation script...\n");
    auto directory = makePrivateDirectory();
    if (!directory) return failWrapped("failed to download Docker installation script: ", directory.error());
    // Kept after the run, like any downloaded installer, for the operator to inspect.
    const std::string scriptPath = common::joinPath(*directory, kScriptFileName);

    auto downloaded =
        process::runProcess({.argv = {"curl", "-fsSL", std::string(scriptUrl), "-o", scriptPath},
                             .output = process::outputFor(verbose)});
    if (!downloaded)
        return failWrapped("failed to download Docker installation script: ", downloaded.error());
    common::printOutput("✓ Downloaded installation script\n");

    if (auto verified = verifyDigest(scriptPath, expectedSha256); !verified) return verified;

    common::printOutput("\n→ Installing Docker (this may take a few minutes)...\n");
    // The script asks questions and reports problems; its output is always shown.
    auto installed =
        process::runProcess({.argv = {"sudo", "sh", scriptPath}, .output = process::Output::Attached});
    if (!installed) return failWrapped("failed to install Docker: ", installed.error());
    common::printOutput("✓ Docker installed\n");

    addUserToDockerGroup(verbose);
    startDockerService(verbose);

    common::printOutput(
        "\n IMPORTANT: You may need to log out and back in for group membership to take effect.\n"
        "If Docker commands fail, try: newgrp docker\n"
        "\n→ Verifying Docker installation...\n");
    if (auto checked = CheckDocker(verbose); !checked)
        return failWrapped(
            "Docker was installed but verification failed. Try logging out and back in, then run this "
            "command again: ",
            checked.error());
    common::printOutput("✓ Docker is ready!\n");
    return {};
}

}  // namespace detail

Result<void> installDockerOnLinux(bool verbose) {
    return detail::installDockerOnLinux(verbose, build_settings::kDockerInstallScriptUrl,
                                        build_settings::kDockerInstallScriptSha256);
}

}  // namespace internal::docker
