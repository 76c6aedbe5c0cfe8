// The removal workflow's long task: every step is tried, failures become
// warnings, and the installation always ends up unloaded, with no record left
// on disk to claim it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class RemovalWorkflow final : public Workflow {
public:
    // `backedUp`: the volumes a backup taken first holds, the only ones
    // deleted then, and the update's snapshots stay; without one, all of the
    // platform's volumes and the snapshots go.
    RemovalWorkflow(Manager& manager, Config record, Settings settings,
                    std::optional<std::vector<std::string>> backedUp = std::nullopt);

    // Succeeds however its steps went: their failures are warnings in the log.
    Result<void> execute() override;

private:
    // Asked while the containers still exist: what they mount is among them.
    std::vector<std::string> volumesToRemove();
    void removeVolumes(const std::vector<std::string>& volumes);
    void removeContainers(const std::vector<std::string>& volumes);
    // The Swarm route's container and volume steps.
    void removeStack(const std::vector<std::string>& volumes);
    void removeHostsBlock();
    void removeFiles();
    void removeSnapshots();
    void removeRecord();
    void announce();

    Config record_;
    Settings settings_;
    DockerContext context_;
    std::optional<std::vector<std::string>> backedUp_;
};

}  // namespace workflows
