// The return to the state before the last update: the previous deployment and
// environment files (the update's backup directory), the images they ran, the
// volumes of the update's snapshot, and for a stack the services' own
// rollback. A journal says how far it came, so a rollback killed part-way is
// finished by the next one.
#pragma once

#include <string>

#include "internal/backup/rollback_journal.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class RollbackWorkflow final : public Workflow {
public:
    RollbackWorkflow(Manager& manager, Config loaded, Settings settings);

    Result<void> execute() override;

private:
    // The journal of a rollback to begin, once its snapshot checks; nothing has changed before.
    Result<void> begin();
    // The stages from the journal's on, each noted before it changes anything.
    Result<void> carryOut();
    Result<void> advanceTo(internal::backup::RollbackStage stage);
    Result<void> stopContainers();
    // One service of a stack back to its previous definition, unless it went back already.
    Result<void> rollBackService(const std::string& name);
    Result<void> putBackVolumes();
    Result<void> putBackFiles();
    void putBackImages();
    Result<void> startAgain();

    Config loaded_;
    Settings settings_;
    DockerContext context_;
    Config record_;
    std::string backupDir_;
    bool stack_ = false;
    internal::backup::RollbackJournal journal_;
};

// Whether there is a previous installation to go back to for `installDir`.
bool hasPreviousRelease(const std::string& installDir);

}  // namespace workflows
