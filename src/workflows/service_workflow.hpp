// Restarting, stopping or starting some services of the installation (the
// container table's menu, `velun restart`), as a long task under the working
// directory's lock like the whole platform's start and stop.
#pragma once

#include <string>
#include <vector>

#include "internal/docker/service_actions.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

using internal::docker::ServiceAction;

class ServiceWorkflow final : public Workflow {
public:
    ServiceWorkflow(Manager& manager, ServiceAction action, std::vector<std::string> services, Config loaded,
                    Settings settings);

    Result<void> execute() override;

    // "Restart Failed", "Stop Failed", "Start Failed".
    static std::string failedTitle(ServiceAction action);
    // "app, db", or "all services" for none.
    static std::string named(const std::vector<std::string>& services);

private:
    void announce();
    // "The service x has", "The services x, y have", "All services of VELUN have".
    std::string subject() const;

    ServiceAction action_;
    std::vector<std::string> services_;
    Config loaded_;
    Settings settings_;
};

}  // namespace workflows
