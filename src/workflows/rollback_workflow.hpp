// The return to the state before the last update: the previous deployment and
// environment files (the update's backup directory), the images they ran, and
// for a stack the services' own rollback.
#pragma once

#include <string>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class RollbackWorkflow final : public Workflow {
public:
    RollbackWorkflow(Manager& manager, Config loaded, Settings settings);

    Result<void> execute() override;

private:
    Result<void> stopContainers();
    Result<void> putBackFiles();
    void putBackImages();
    Result<void> startAgain();

    Config loaded_;
    Settings settings_;
    DockerContext context_;
    Config record_;
    std::string backupDir_;
    bool stack_ = false;
};

// Whether there is a previous installation to go back to for `installDir`.
bool hasPreviousRelease(const std::string& installDir);

}  // namespace workflows
