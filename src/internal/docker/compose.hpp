// The `docker compose` command for an installation directory, run on the local
// engine or inside the WSL distribution that the Docker context names.
#pragma once

#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

using common::Result;

// "compose", "--env-file", <dir>/.env, "--env-file", <dir>/velun.env,
// `fileSwitch`, <dir>/compose.yaml, then `args`.
std::vector<std::string> composeArguments(const std::string& installDir, const std::string& fileSwitch,
                                          const std::vector<std::string>& args);

// Our environment with COMPOSE_ANSI=never and COMPOSE_PROGRESS=plain at its end,
// so that output passed through is plain text.
std::vector<std::string> composeEnvironment();

// The local-route child: `docker` with the compose arguments ("--file"), run in
// the installation directory with the Compose environment, output not attached.
process::ProcessSpec buildDockerComposeCommand(const std::string& installDir,
                                               const std::vector<std::string>& args);

// The command lines that run `docker compose <args>` inside a WSL distribution
// through bash: first as it is, then with sudo and a fixed search path.
std::vector<std::string> wslComposeCommandLines(const std::string& installDir,
                                                const std::vector<std::string>& args);

// Runs `docker compose <args>` for the installation directory on the route the
// Docker context selects; child-process errors come back unwrapped.
Result<void> runDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                              bool verbose);
// The same with the context its operation has already resolved.
Result<void> runDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                              const ResolvedContext& context, bool verbose);

// The standard output of `docker compose <args>` for the installation
// directory on the route of `context` (inside WSL: as it is, then with sudo).
Result<std::string> readDockerCompose(const std::string& installDir, const std::vector<std::string>& args,
                                      const ResolvedContext& context);

// The services the installation's Compose files define (`config --services`),
// in the order Compose prints them.
Result<std::vector<std::string>> ComposeServices(const std::string& installDir,
                                                 const ResolvedContext& context);

}  // namespace internal::docker
