// ListContainers: Compose's JSON listing on the route of the Docker context,
// and `docker ps` by the project's label where Compose cannot give JSON.
#include <filesystem>

#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/swarm.hpp"
#include "internal/docker/wsl.hpp"

namespace internal::docker {
namespace {

using common::fail;

// The --all keeps stopped containers in the listing; without it Compose shows the running ones
// only.
const std::vector<std::string> kComposeListArguments = {"ps", "--all", "--format", "json"};

// The texts with which the Docker CLI says that it found no engine to talk to.
bool engineUnreachable(const std::string& message) {
    return message.find("Cannot connect to the Docker daemon") != std::string::npos ||
           message.find("Is the docker daemon running") != std::string::npos ||
           message.find("error during connect") != std::string::npos;
}

// The filter is built from the project directory, so the path must be spelled the way
// projectDirectoryOf gives it. On WSL the words pass through `bash -c`, so each is quoted to reach
// docker unsplit and unexpanded.
Result<std::string> dockerPsListing(const std::string& installDir, const std::string& context) {
    std::vector<std::string> docker = {"docker"};
    const auto arguments = dockerPsArguments(projectDirectoryOf(installDir, context));
    docker.insert(docker.end(), arguments.begin(), arguments.end());
    if (!isWslContext(context)) return process::readProcessOutput({.argv = std::move(docker)});
    return process::readProcessOutput(
        {.argv = wslArgv(wslDistroOf(context), {"bash", "-c", shellQuoteAll(docker)})});
}

Result<std::vector<ContainerInfo>> listByLabel(const std::string& installDir, const std::string& context) {
    auto psListed = dockerPsListing(installDir, context);
    if (!psListed) {
        if (engineUnreachable(psListed.error().message()))
            return fail("Docker engine not reachable: " + psListed.error().message());
        return fail(psListed.error());
    }
    return parseDockerPs(*psListed);
}

}  // namespace

// A WSL context gets lexical cleaning only, because std::filesystem::absolute would resolve the
// path against this process's own working directory. Elsewhere a relative path is made absolute
// first; if that fails, the path as given is cleaned instead.
std::string projectDirectoryOf(const std::string& installDir, const std::string& dockerContext) {
    if (isWslContext(dockerContext)) return common::cleanPath(installDir);
    std::error_code error;
    const auto absolute = std::filesystem::absolute(installDir, error);
    return common::cleanPath(error ? installDir : absolute.string());
}

Result<std::vector<ContainerInfo>> ListContainers(const std::string& installDir, bool verbose) {
    return ListContainers(installDir, resolveContext(installDir), verbose);
}

Result<std::vector<ContainerInfo>> ListContainers(const std::string& installDir,
                                                  const ResolvedContext& resolved, bool verbose) {
    const std::string& context = resolved.name;
    if (verbose)
        common::printOutput("→ Listing containers of " + installDir + " (context: " + context + ")\n");
    if (swarm::isSwarmContext(context)) return swarm::ListStackContainers(installDir);

    auto composeListed = readDockerCompose(installDir, kComposeListArguments, resolved);
    Result<std::vector<ContainerInfo>> parsed =
        composeListed ? parseComposePs(*composeListed)
                      : Result<std::vector<ContainerInfo>>(fail(composeListed.error()));
    // Compose 1.29 takes --format for an unknown option, prints its usage on
    // standard error and still exits 0: nothing at all is no proof of no container.
    const bool silent = composeListed && composeListed->find_first_not_of(" \t\r\n") == std::string::npos;
    if (parsed && !silent) return parsed;

    // A Compose without JSON output (version 1, or a stand-in for it): the engine's own list by label.
    if (verbose) {
        const std::string why = parsed ? std::string("no output") : parsed.error().message();
        common::printOutput("→ docker compose ps gave no JSON (" + why + "); asking docker ps\n");
    }
    return listByLabel(installDir, context);
}

Result<std::vector<ContainerInfo>> ListEngineContainers(const std::string& installDir) {
    return ListEngineContainers(installDir, resolveContext(installDir));
}

Result<std::vector<ContainerInfo>> ListEngineContainers(const std::string& installDir,
                                                        const ResolvedContext& resolved) {
    const std::string& context = resolved.name;
    if (swarm::isSwarmContext(context)) return swarm::ListStackContainers(installDir);
    return listByLabel(installDir, context);
}

}  // namespace internal::docker
