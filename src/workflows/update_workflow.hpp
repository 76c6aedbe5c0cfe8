// The update workflow's long task: download the newest files into a staging
// directory beside the installation, carry the operator's environment files
// over, pull the new images, and only then stop, keep the current files as a
// backup, move the new ones into place and start again. A journal beside the
// record says how far it came.
#pragma once

#include <string>
#include <vector>

#include "internal/backup/backup.hpp"
#include "workflows/manager.hpp"
#include "workflows/update_images.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class UpdateWorkflow final : public Workflow {
public:
    UpdateWorkflow(Manager& manager, Config loaded, Settings settings);

    Result<void> execute() override;

private:
    // Puts right what an earlier killed update left; gives the record to update.
    Result<Config> recover();
    Result<void> checkFreeSpace();
    // Into the staging directory; the running platform is not touched.
    Result<void> download();
    // Deployment files the operator changed since their download stay beside the new ones.
    void keepLocalEdits();
    Result<void> pullImages();
    // A stack keeps running; Compose's containers stop.
    Result<void> stopContainers();
    // Of the stopped platform, so that its volumes are a consistent copy.
    Result<void> snapshot();
    Result<void> backUp(bool allRestored);
    Result<void> moveStagedIntoPlace();
    Config saveRecord(bool allRestored);
    Result<void> startNewVersion(const Config& updated);
    void updateHostsBlock(const Config& updated);
    void announce(bool allRestored);
    // Where the environment files that were not carried over are.
    std::string restoreNote() const;
    // Images of the release before the previous one that nothing uses any more.
    void removeOldImages();
    // A step before the stop failed: the staged files go, nothing else changed.
    void dropStaging();

    Config loaded_;
    Settings settings_;
    DockerContext context_;
    // The record being updated (after any recovery), where its backup goes,
    // where the new files are staged and where they go.
    Config record_;
    std::string backupDir_;
    std::string stagingDir_;
    std::string newDir_;
    bool stack_ = false;
    // What the installation runs now, and what the backup it replaces ran.
    std::vector<PlatformImage> currentImages_;
    std::vector<PlatformImage> retiredImages_;
    // The snapshot taken before the stop, if any.
    std::string snapshot_;
    internal::backup::VolumeSource snapshotSource_;
};

}  // namespace workflows
