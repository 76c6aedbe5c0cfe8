// Actions on single services of the loaded installation.
#include "workflows/service_workflow.hpp"

#include "internal/common/printable.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

namespace {

// How the messages say an action: "Restarting", "restarted", "Restart Failed".
struct ActionWords {
    const char* progressive;
    const char* past;
    const char* failedTitle;
};

ActionWords wordsOf(ServiceAction action) {
    switch (action) {
        case ServiceAction::Stop:
            return {"Stopping", "stopped", "Stop Failed"};
        case ServiceAction::Start:
            return {"Starting", "started", "Start Failed"};
        case ServiceAction::Restart:
            break;
    }
    return {"Restarting", "restarted", "Restart Failed"};
}

std::string progressive(ServiceAction action) { return wordsOf(action).progressive; }
std::string past(ServiceAction action) { return wordsOf(action).past; }

}  // namespace

void Manager::handleServiceAction(ServiceAction action, const std::vector<std::string>& services) {
    clearLog();
    const std::string what = ServiceWorkflow::named(services);
    logInfo(progressive(action) + " " + what + "...");
    auto started = [&]() -> Result<void> {
        auto record = requireInstalled("VELUN is not installed.");
        if (!record) return std::unexpected(record.error());
        const Settings settings = this->settings();
        auto lock =
            guardWorkingDirectory(settings.workDir, record->InstallDir, ServiceWorkflow::failedTitle(action));
        if (!lock) return std::unexpected(lock.error());
        runLongTask(progressive(action) + " Services", "Please wait...",
                    holdingLock(*lock, [this, action, services, record = *record, settings] {
                        return ServiceWorkflow(*this, action, services, record, settings).execute();
                    }));
        return {};
    }();
    if (!started) finish(started);
}

ServiceWorkflow::ServiceWorkflow(Manager& manager, ServiceAction action, std::vector<std::string> services,
                                 Config loaded, Settings settings)
    : Workflow(manager),
      action_(action),
      services_(std::move(services)),
      loaded_(std::move(loaded)),
      settings_(std::move(settings)) {}

std::string ServiceWorkflow::failedTitle(ServiceAction action) { return wordsOf(action).failedTitle; }

std::string ServiceWorkflow::named(const std::vector<std::string>& services) {
    if (services.empty()) return "all services";
    std::string text;
    for (const auto& service : services)
        text += (text.empty() ? "" : ", ") + internal::common::printable(service);
    return text;
}

Result<void> ServiceWorkflow::execute() {
    const std::string title = failedTitle(action_);
    const auto record = manager_.recordAfterRecovery(settings_.workDir, loaded_, title);
    if (!record) return std::unexpected(record.error());
    const DockerContext context = useRecordedDockerContext(*record);
    const std::string verb(internal::docker::serviceActionVerb(action_));
    const std::string what = named(services_);
    auto done = [&]() -> Result<void> {
        if (!isStackInstallation(*record))
            if (auto present = requireInstallationDirectory(record->InstallDir); !present) return present;
        return internal::docker::RunServiceAction(record->InstallDir, action_, services_, context,
                                                  settings_.verbose);
    }();
    if (!done)
        return manager_.failStep(title, "Failed to " + verb + " " + what + ": " + done.error().message(),
                                 "Could not " + verb + " " + what + ": " + done.error().message());
    // A stopped service is what was asked; a started one is waited for as a start of the platform is.
    if (action_ == ServiceAction::Stop) {
        announce();
        return {};
    }
    return manager_.waitUntilReady(
        *record, settings_.waitTimeoutSeconds, [this] { announce(); }, subject() + " been " + past(action_));
}

std::string ServiceWorkflow::subject() const {
    const std::string what = named(services_);
    return services_.empty()       ? std::string("All services of VELUN have")
           : services_.size() == 1 ? "The service " + what + " has"
                                   : "The services " + what + " have";
}

void ServiceWorkflow::announce() {
    manager_.logSuccess("Services " + past(action_) + ": " + named(services_));
    manager_.showInfo("Success", subject() + " been " + past(action_) + ".");
}

}  // namespace workflows
