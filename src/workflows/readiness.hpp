// The wait after install, start and update have started the platform: until
// every service is up (and the admin address answers where the platform
// serves it itself), or until the time set for it runs out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "internal/docker/readiness.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

// A service not ready when the time ran out, with its last log lines (escaped, capped).
struct NotReadyService {
    std::string service;
    std::string state;
    std::string logTail;
};

class ReadinessWorkflow final : public Workflow {
public:
    // `timeout` 0 skips the wait.
    // `context` is the operation's, resolved once (useRecordedDockerContext).
    ReadinessWorkflow(Manager& manager, Config record, DockerContext context, std::chrono::seconds timeout);

    // Waits, logging a line whenever the progress changes, and "Platform ready
    // in N s" when it is. When the time runs out, or a service stopped with a
    // failure that nothing will restart, logs the warning line and gives
    // notReady(); the warning dialog is shown by showNotReady, in place of the
    // workflow's own completion dialog.
    Result<void> execute() override;
    // The warning dialog naming every service not ready, its state and its
    // last log lines, after `done` (what the workflow did) and before `afterwards`.
    void showNotReady(const std::string& done, const std::string& afterwards);

    // How often the containers are listed while waiting.
    static constexpr std::chrono::milliseconds kPollInterval{250};
    // How long a service may be seen stopped with a failure before the wait
    // gives up on it: the engine lists a container it is about to restart as
    // exited for a moment.
    static constexpr std::chrono::seconds kStoppedGrace{3};
    // Lines of each service's log shown when it is not ready.
    static constexpr int kLogLines = 20;

private:
    // One look: the services, and whether the admin address (when it must) answers.
    bool look(std::chrono::steady_clock::time_point deadline, std::string& progress);
    std::string logTailOf(const std::string& service) const;

    Config record_;
    DockerContext context_;
    std::chrono::seconds timeout_;
    internal::docker::Readiness readiness_;
    // Why the admin address is still waited for, "" when it is not.
    std::string adminWaiting_;
    bool adminReported_ = false;
    std::vector<NotReadyService> notReady_;
    // How long the wait lasted before it gave up: the timeout, or less when a
    // service stopped for good.
    long waitedSeconds_ = 0;
    bool gaveUpEarly_ = false;
    bool interrupted_ = false;
};

// The ending of a workflow whose platform was started but was not ready in
// time: not a failure (`velun` exits with its own status).
internal::common::Error notReady(const std::string& what);
bool isNotReady(const internal::common::Error& error);

}  // namespace workflows
