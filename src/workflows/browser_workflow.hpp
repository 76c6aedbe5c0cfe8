// The "Open VELUN" workflow: the admin address handed to the desktop's browser.
#pragma once

#include <string>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class BrowserWorkflow final : public Workflow {
public:
    BrowserWorkflow(Manager& manager, std::string address);

    // Fails, after saying where to go by hand, when no browser could be started.
    Result<void> execute() override;

private:
    std::string address_;
};

}  // namespace workflows
