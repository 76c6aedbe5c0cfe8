// The removal workflow's long task: every step is tried, failures become
// warnings, and the installation always ends up unloaded.
#pragma once

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class RemovalWorkflow final : public Workflow {
public:
    RemovalWorkflow(Manager& manager, Config record, Settings settings);

    // Succeeds however its steps went: their failures are warnings in the log.
    Result<void> execute() override;

private:
    void removeContainers();
    // The Swarm route's container and volume steps.
    void removeStack();
    void removeHostsBlock();
    void removeFiles();
    void announce();

    Config record_;
    Settings settings_;
    DockerContext context_;
};

}  // namespace workflows
