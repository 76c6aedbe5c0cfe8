// The steps of Docker's installation that run as root, shared by the console's
// road (each through sudo) and the installer helper that pkexec runs as root
// for a window (each as it is): the script's digest check, the script, the
// docker group and the service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::docker {

using common::Result;

// Fails, naming both digests, unless `actualSha256` is `expectedSha256` (either case).
Result<void> checkScriptDigest(std::string_view actualSha256, std::string_view expectedSha256);

// `asRoot` leads each command: {"sudo"}, or nothing where we are root already.
// The script's output is always shown; it asks questions and reports problems.
Result<void> runInstallScript(const std::vector<std::string>& asRoot, const std::string& scriptPath);
// Both only warn when they fail: Docker is installed by then.
void addUserToDockerGroup(const std::vector<std::string>& asRoot, const std::string& user, bool verbose);
void startDockerService(const std::vector<std::string>& asRoot, bool verbose);

}  // namespace internal::docker
