// The restore workflow's long task: the archive verified whole, then the
// platform stopped, the files put back, each volume emptied and refilled, the
// record written and the platform started. A journal beside the record makes
// a killed restore safe to run again; on a machine with nothing installed it
// moves the platform there.
#pragma once

#include <optional>
#include <string>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace internal::backup {
struct RestorePlan;
}

namespace workflows {

class RestoreWorkflow final : public Workflow {
public:
    // `keepSetuid`: the volumes' setuid and setgid bits are put back too.
    // `approvedCompose`: the SHA-256 of the Compose file the operator was
    // shown (nothing: none was there); the archive must hold that one.
    RestoreWorkflow(Manager& manager, std::optional<Config> loaded, Settings settings,
                    std::string archivePath, bool keepSetuid, std::optional<std::string> approvedCompose);

    Result<void> execute() override;

private:
    void noticeInterruptedRestore();
    // The archive's files unpacked beside the installation, the volumes
    // checked to be the platform's, the space they need: all before the stop.
    Result<void> stageFiles(const internal::backup::RestorePlan& plan);
    Result<void> checkVolumes(const internal::backup::RestorePlan& plan);
    Result<void> checkRoom(const internal::backup::RestorePlan& plan);
    // A failure before anything changed: the staged files go, nothing else was touched.
    Result<void> refuseUnchanged(const std::string& why);
    std::string stagingDir() const;
    Result<void> stopCurrent();
    void startCurrentAgain();
    Result<void> putBackFiles();
    Result<void> putBackVolumes(const internal::backup::RestorePlan& plan);
    Result<void> saveRecord();
    Result<void> startRestored();

    std::optional<Config> loaded_;
    Settings settings_;
    std::string archivePath_;
    bool keepSetuid_ = false;
    std::optional<std::string> approvedCompose_;
    Config restored_;
    DockerContext context_;
    std::vector<std::string> volumesDone_;
};

}  // namespace workflows
