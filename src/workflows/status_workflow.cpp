// The status summary of the loaded installation, run for the operator or at
// the end of a task that changed it.
#include "workflows/status_workflow.hpp"

#include "internal/common/printable.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

StatusWorkflow::StatusWorkflow(Manager& manager, Config record, bool report)
    : Workflow(manager), record_(std::move(record)), report_(report) {}

Result<void> StatusWorkflow::execute() {
    // One quick `docker ps` (or the stack's tasks): the count is a glance, the
    // table below it has the details.
    const auto listed =
        internal::docker::ListEngineContainers(record_.InstallDir, useRecordedDockerContext(record_));
    if (listed) {
        manager_.ui_.setStatusText(statusText(record_, containerCountLine(*listed)));
        manager_.logSuccess("Status retrieved successfully");
        return {};
    }
    // Half a status is no success: the record is known, the containers are not.
    const std::string why = internal::common::printable(listed.error().message());
    manager_.ui_.setStatusText(statusText(record_, "Containers could not be listed: " + why));
    if (!report_) {
        manager_.logWarning("Containers could not be listed: " + why);
        return {};
    }
    return manager_.failStep("Status Failed", "Containers could not be listed: " + why,
                             "Could not list containers: " + why +
                                 "\n\nCheck that the Docker engine runs and answers, then ask again.");
}

void Manager::handleStatus() { runStatus(true); }

void Manager::runStatus(bool report) {
    clearLog();
    logInfo("Retrieving container status...");
    auto record = requireInstalled("VELUN is not installed.");
    if (!record) {
        if (report) finish(std::unexpected(record.error()));
        return;
    }
    // The summary shows the record as it was found here.
    tasks_.run([this, report, record = std::move(*record)] {
        auto shown = StatusWorkflow(*this, record, report).execute();
        if (report) finish(shown);
    });
}

void Manager::showClosingStatus() {
    if (!isInstalled()) {
        ui_.setStatusNotInstalled();
        return;
    }
    runStatus(false);
}

}  // namespace workflows
