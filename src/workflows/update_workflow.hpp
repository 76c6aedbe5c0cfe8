// The update workflow's long task: stop, keep the current files as a backup,
// download the newest ones, carry the operator's environment files over, start
// again. A journal beside the record says how far it came.
#pragma once

#include <string>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class UpdateWorkflow final : public Workflow {
public:
    UpdateWorkflow(Manager& manager, Config loaded, Settings settings);

    Result<void> execute() override;

private:
    // Puts right what an earlier killed update left; gives the record to update.
    Result<Config> recover();
    // A stack keeps running; Compose's containers stop.
    Result<void> stopContainers();
    Result<void> backUp();
    Result<std::string> download();
    // True when every environment file the backup holds reached the new files.
    bool restoreEnvironmentFiles(const std::string& newDir);
    Config saveRecord(const std::string& newDir, bool allRestored);
    Result<void> startNewVersion(const Config& updated);
    void updateHostsBlock(const Config& updated);
    void announce(bool allRestored);

    Config loaded_;
    Settings settings_;
    DockerContext context_;
    // The record being updated (after any recovery) and where its backup goes.
    Config record_;
    std::string backupDir_;
};

}  // namespace workflows
