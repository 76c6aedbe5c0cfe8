// Docker's installation on Linux. The script is downloaded into a fresh private
// directory, never a fixed name in the shared /tmp, so that no other local user
// can plant or swap it between the digest check and the run as root.
#include "internal/docker/docker_install.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/check.hpp"
#include "internal/docker/docker_setup_steps.hpp"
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
    return checkScriptDigest(*actual, expectedSha256);
}

std::string currentUserName() {
    std::string user = common::environmentVariable("USER");
    return user.empty() ? common::environmentVariable("LOGNAME") : user;
}

// The script in a fresh private directory, its digest checked: nothing else is ever run.
Result<std::string> downloadCheckedScript(bool verbose, std::string_view scriptUrl,
                                          std::string_view expectedSha256) {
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

    if (auto verified = verifyDigest(scriptPath, expectedSha256); !verified)
        return std::unexpected(verified.error());
    return scriptPath;
}

Result<void> verifyInstallation(bool verbose) {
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

}  // namespace

namespace detail {

Result<void> installDockerOnLinux(bool verbose, std::string_view scriptUrl, std::string_view expectedSha256) {
    auto script = downloadCheckedScript(verbose, scriptUrl, expectedSha256);
    if (!script) return std::unexpected(script.error());
    const std::vector<std::string> sudo = {"sudo"};
    if (auto installed = runInstallScript(sudo, *script); !installed) return installed;
    addUserToDockerGroup(sudo, currentUserName(), verbose);
    startDockerService(sudo, verbose);
    return verifyInstallation(verbose);
}

Result<void> installDockerAsAdministrator(bool verbose, const std::string& helperPath,
                                          std::string_view scriptUrl, std::string_view expectedSha256) {
    auto script = downloadCheckedScript(verbose, scriptUrl, expectedSha256);
    if (!script) return std::unexpected(script.error());
    // pkexec asks for an administrator's password on the desktop; the helper
    // checks the script again as root before it runs it, then adds the user
    // pkexec names to the docker group and starts the service.
    std::vector<std::string> argv = {"pkexec", helperPath};
    if (verbose) argv.emplace_back("--verbose");
    argv.push_back(*script);
    if (auto installed = process::runProcess({.argv = argv, .output = process::Output::Attached}); !installed)
        return failWrapped("failed to install Docker: ", installed.error());
    return verifyInstallation(verbose);
}

}  // namespace detail

Result<void> installDockerOnLinux(bool verbose) {
    return detail::installDockerOnLinux(verbose, build_settings::kDockerInstallScriptUrl,
                                        build_settings::kDockerInstallScriptSha256);
}

Result<void> installDockerAsAdministrator(bool verbose, const std::string& helperPath) {
    return detail::installDockerAsAdministrator(verbose, helperPath, build_settings::kDockerInstallScriptUrl,
                                                build_settings::kDockerInstallScriptSha256);
}

}  // namespace internal::docker
