// The status summary of the loaded installation, run for the operator or at
// the end of a task that changed it.
#include "workflows/status_workflow.hpp"

#include "internal/common/printable.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

StatusWorkflow::StatusWorkflow(Manager& manager, Config record)
    : Workflow(manager), record_(std::move(record)) {}

Result<void> StatusWorkflow::execute() {
    // One quick `docker ps` (or the stack's tasks): the count is a glance, the
    // table below it has the details.
    const auto listed =
        internal::docker::ListEngineContainers(record_.InstallDir, useRecordedDockerContext(record_));
    const std::string count =
        listed ? containerCountLine(*listed)
               : "Containers could not be listed: " + internal::common::printable(listed.error().message());
    manager_.ui_.setStatusText(statusText(record_, count));
    manager_.logSuccess("Status retrieved successfully");
    return {};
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
        auto shown = StatusWorkflow(*this, record).execute();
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
