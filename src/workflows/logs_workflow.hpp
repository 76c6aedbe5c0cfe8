// The logs workflow: the installation's container logs printed through the
// output stream, line by line as docker writes them, until they end (or, when
// following, until stopped from another thread).
#pragma once

#include "internal/docker/log_reader.hpp"
#include "internal/docker/logs.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class LogsWorkflow final : public Workflow {
public:
    LogsWorkflow(Manager& manager, Config record, internal::docker::LogOptions options);

    // Succeeds when docker ended well or was stopped; a failure carries docker's reason.
    Result<void> execute() override;
    // Any thread, before or during execute(): ends the log children.
    void stop();

    static constexpr const char* kFailedTitle = "Logs Failed";

private:
    Config record_;
    internal::docker::LogOptions options_;
    internal::docker::LogReader reader_;
};

}  // namespace workflows
