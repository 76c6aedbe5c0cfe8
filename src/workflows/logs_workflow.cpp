// Printing the installation's logs for `velun logs`.
#include "workflows/logs_workflow.hpp"

#include "internal/common/output_stream.hpp"
#include "internal/docker/service_actions.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

LogsWorkflow::LogsWorkflow(Manager& manager, Config record, internal::docker::LogOptions options)
    : Workflow(manager), record_(std::move(record)), options_(std::move(options)) {}

Result<void> LogsWorkflow::execute() {
    auto fail = [this](const std::string& why) {
        return manager_.failStep(kFailedTitle, "Failed to read the logs: " + why,
                                 "Could not read the logs: " + why);
    };
    if (auto valid = internal::docker::validateLogOptions(options_); !valid)
        return fail(valid.error().message());
    // Compose reads its files from the installation directory; a stack's
    // services are asked of the manager.
    if (!isStackInstallation(record_))
        if (auto present = requireInstallationDirectory(record_.InstallDir); !present)
            return fail(present.error().message());
    const DockerContext context = useRecordedDockerContext(record_);
    // A name the installation does not know is said once, by name, rather than
    // as docker's complaint and again as its failure.
    if (!options_.services.empty()) {
        auto known = internal::docker::InstallationServices(record_.InstallDir, context);
        if (!known) return fail("could not list the installation's services: " + known.error().message());
        if (auto checked = internal::docker::requireKnownServices(options_.services, *known); !checked)
            return fail(checked.error().message());
    }

    // The lines are harmless already; each goes out whole, on the channel docker wrote it on.
    reader_.start([installDir = record_.InstallDir,
                   options = options_] { return internal::docker::LogCommands(installDir, options); },
                  [](std::vector<internal::docker::LogLine>&& lines) {
                      for (const auto& line : lines)
                          internal::common::writeOutput(line.channel, line.text + "\n");
                  });
    if (auto ended = reader_.wait(); !ended) return fail(ended.error().message());
    return {};
}

void LogsWorkflow::stop() { reader_.requestStop(); }

void Manager::handleLogs(const internal::docker::LogOptions& options) {
    auto record = requireInstalled("VELUN is not installed.");
    if (!record) {
        finish(std::unexpected(record.error()));
        return;
    }
    auto workflow = std::make_shared<LogsWorkflow>(*this, *record, options);
    {
        std::lock_guard lock(mutex_);
        logs_ = workflow;
    }
    tasks_.run([this, workflow] {
        auto result = workflow->execute();
        {
            std::lock_guard lock(mutex_);
            if (logs_ == workflow) logs_.reset();
        }
        finish(result);
    });
}

void Manager::stopLogs() {
    std::shared_ptr<LogsWorkflow> running;
    {
        std::lock_guard lock(mutex_);
        running = logs_;
    }
    if (running) running->stop();
}

}  // namespace workflows
