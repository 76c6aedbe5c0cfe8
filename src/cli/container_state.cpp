// `docker compose ps` for the installed platform.
#include "cli/container_state.hpp"

#include "internal/docker/compose.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/environment.hpp"
#include "internal/docker/process.hpp"

namespace cli {

namespace {

const std::vector<std::string> kListArguments = {"ps"};

// The listing is the whole point, so unlike start and stop its output reaches
// the terminal even when verbose is off. The WSL route always shows Compose's
// output; the local one gets the same child as a start, with the output attached.
internal::common::Result<void> listContainers(const std::string& installDir, bool verbose) {
    using namespace internal::docker;
    if (isWslContext(resolveDockerContext(installDir, false))) return runDockerCompose(installDir, kListArguments, verbose);
    ProcessSpec request = buildDockerComposeCommand(installDir, kListArguments);
    request.output = Output::Attached;
    return runProcess(request);
}

}  // namespace

bool printContainerState(const internal::config::Config& record, bool verbose, const Terminal& terminal) {
    // The context travels exactly as the start and stop tasks pass it on.
    if (!record.DockerContext.empty()) internal::docker::setDockerContextVariable(record.DockerContext);

    terminal.out << "\nContainers (docker compose ps):\n" << std::flush;
    if (auto listed = listContainers(record.InstallDir, verbose); !listed) {
        terminal.err << "\n=== Status Failed ===\nCould not list containers: " << listed.error().message() << "\n\n"
                     << std::flush;
        return false;
    }
    return true;
}

}  // namespace cli
