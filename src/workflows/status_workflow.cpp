// The status summary of the loaded installation, run for the operator or at
// the end of a task that changed it.
#include "workflows/status_workflow.hpp"

#include "workflows/status_text.hpp"

namespace workflows {

StatusWorkflow::StatusWorkflow(Manager& manager, Config record)
    : Workflow(manager), record_(std::move(record)) {}

Result<void> StatusWorkflow::execute() {
    manager_.ui_.setStatusText(statusText(record_));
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
