// The install workflow's long task: download, environment files, record,
// containers (or the stack), hosts block, and the completion dialog.
#pragma once

#include <string>

#include "internal/docker/check.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class InstallWorkflow final : public Workflow {
public:
    // `dockerContext` is what the Docker check found, or "swarm" for a stack.
    InstallWorkflow(Manager& manager, Settings settings, std::string dockerContext);

    Result<void> execute() override;

    // The Docker check, logged: "native" when Docker and Compose can be used,
    // else why not; may offer to install Docker on the manager's console.
    static internal::docker::DockerResult<std::string> checkDocker(Manager& manager, bool verbose);

private:
    Result<std::string> download();
    Result<void> setUpEnvironment(const std::string& installDir);
    Result<Config> saveRecord(const std::string& installDir);
    Result<void> startContainers(const Config& record);
    // A hosts block that cannot be written is a warning with the lines to add by hand.
    void addHostsBlock();
    void announce();
    // The completion dialog's last lines: the platform's default administrator login.
    static std::string credentials();

    Settings settings_;
    std::string dockerContext_;
};

}  // namespace workflows
